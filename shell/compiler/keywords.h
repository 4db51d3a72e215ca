// The codes of the macro keyword table (the entry's index in `keywords`): the dispatcher
// switches on them, and the reserved words from code 86 on share one action.
#pragma once
#include <cstdint>

namespace oc {

inline constexpr int kKeywordCount = 105;
inline constexpr int kKeywordWidth = 16;

enum Keyword : int32_t {
  kwINC = 0, kwINCLUDE, kwLET, kwEVAL, kwSTR, kwNRSTR, kwPUT, kwMACRO, kwMEND, kwIF,
  kwTHEN, kwELSE, kwDO, kwEND, kwWINDOW, kwDISPLAY, kwGLOBAL, kwLOCAL, kwINPUT, kwQUOTE,
  kwBQUOTE, kwNRQUOTE, kwNRBQUOTE, kwUNQUOTE, kwGOTO, kwLENGTH, kwINDEX, kwSUBSTR, kwSCAN,
  kwUPCASE, kwSYSFUNC, kwGO, kwTO, kwSUPERQ, kwQSUBSTR, kwQSCAN, kwQUPCASE, kwQSYSFUNC,
  kwCMS, kwTSO, kwKEYDEF, kwLIST, kwRUN, kwSYSEXEC, kwSYSGET, kwSYSRPUT, kwLOOKTHRU,
  kwUnmatched47, kwACT, kwACTIVATE, kwDEACTIVATE, kwDEACT, kwDEL, kwDELETE, kwLISTM, kwMLIST,
  kwSYSCALL, kwSYSEVALF, kwSYSLPUT, kwSYMDEL, kwABORT, kwRETURN, kwUNTIL, kwWHILE, kwCOPY,
  kwSYMEXIST, kwSYMLOCAL, kwSYMGLOBL, kwKLENGTH, kwKINDEX, kwKSUBSTR, kwKSCAN, kwKUPCASE,
  kwKCMPRES, kwKLEFT, kwQKSUBSTR, kwQKSCAN, kwQKUPCASE, kwQKCMPRES, kwQKLEFT,
  kwSYSMEXECDEPTH, kwSYSMEXECNAME, kwSYSMSTORECLEAR, kwSYSMACDELETE, kwSYSMACEXEC,
  kwSYSMACEXIST, kwABEND, kwBY,
};
static_assert(kwSYSMEXECDEPTH == 80 && kwABEND == 86 && kwSYSCALL == 56 && kwACT == 48);

// Reserved words at and above 86 write 157/261 (standing alone) or 157/138 (reserved).
inline constexpr int32_t kwBYexact = 87, kwEDITexact = 94, kwNRBQUOTEexact = 97,
                         kwRESOLVEexact = 101;

const char* keywordTable();

}  // namespace oc

extern "C" const char* yjgetkw(int32_t* count);

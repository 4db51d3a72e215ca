// The cipher of secured macros: the extension and its journal are loaded once per
// environment (yjeaml), every writer and reader makes its cipher object with the same
// algorithm and parameter block (yjspcphr), and the host releases both (yjeamu).
#include "frame/frame.h"
#include "host/cipher.h"
#include "host/services.h"
#include "shell/compiler/compile.h"
#include "shell/symbols/symtab.h"

namespace {

using qov::MacroState;

// Loads the extension and makes the journal: 0, else the message's number.
int32_t loadCipher(MacroState* ms) {
  auto* kh = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  if (!ms->cipher_ext) {
    ms->cipher_ext = kh && kh->ops->load_extension
                         ? kh->ops->load_extension(kh, qov::kCipherExtensionName, 6)
                         : nullptr;
    if (!ms->cipher_ext) return 315;
  }
  if (!ms->cipher_journal) {
    qov::JournalParameters jp{};
    jp.size = qov::kJournalSize;
    jp.flags = qov::kJournalFlags;
    ms->cipher_journal = kh->ops->create_object
                             ? kh->ops->create_object(kh, qov::kCipherJournalName, 7, &jp)
                             : nullptr;
    if (!ms->cipher_journal) return 316;
  }
  return 0;
}

}  // namespace

int32_t yjeaml(qov::EnvCtx* env) {
  MacroState* ms = symtab::nearestState(env);
  if (!ms) return -1;
  if (int32_t m = loadCipher(ms); m != 0) {
    ypmrlog(oc::kSet, m);
    return -1;
  }
  return 0;
}

int32_t yjspcphr(qov::EnvCtx* env, qov::CipherObject** object) {
  *object = nullptr;
  MacroState* ms = symtab::nearestState(env);
  if (!ms) return 1;
  if (int32_t m = loadCipher(ms); m != 0) {
    ypmrlog(oc::kSet, m);
    ypmrlog(oc::kSet, 317);
    return 1;
  }
  auto* ext = static_cast<qov::CipherExtension*>(ms->cipher_ext);
  const qov::CipherAlgorithm algorithm{qov::kCipherAlgorithmName, qov::kCipherAlgorithmLength, 0};
  qov::CipherObject* made =
      ext->ops->create(ext, &algorithm, static_cast<qov::CipherJournal*>(ms->cipher_journal));
  if (!made) {
    ypmrlog(oc::kSet, 317);
    return 1;
  }
  if (int32_t rc = made->ops->set_parameters(made, &qov::kCipherFormat, 24); rc != 0) {
    ext->ops->release_object(ext, made);
    ypmrlog(oc::kSet, 318, rc);
    return 1;
  }
  *object = made;
  return 0;
}

int32_t yjeamu(qov::EnvCtx* env) {
  qov::EnvCtx* owner = nullptr;
  MacroState* ms = symtab::nearestState(env, &owner);
  if (!ms || !env || owner != env->principal) return 0;  // a nested environment's end
  if (auto* ext = static_cast<qov::CipherExtension*>(ms->cipher_ext)) {
    ms->cipher_ext = nullptr;
    ext->ops->release(ext);
  }
  if (auto* journal = static_cast<qov::CipherJournal*>(ms->cipher_journal)) {
    ms->cipher_journal = nullptr;
    journal->ops->release(journal);
  }
  return 0;
}

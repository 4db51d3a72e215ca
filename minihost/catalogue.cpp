// minihost's message catalogue. A row gives a message's text with %1..%9 for its
// substitutions and, for messages written with xpmlog/xpmstr, the kinds of the variadic
// arguments that carry them: L = int32 length then text, T = text then int32 length,
// S = NUL-terminated text, I = int32, D = double.
#include "minihost/catalogue.h"

#include <algorithm>

namespace mh {
namespace {

// Each row is keyed by set and number, and no pair occurs twice; lookup takes the first match, so
// a later duplicate would never be reached. The order of rows carries no meaning: set 580 comes
// before 157, and 157 appears in two separate groups, so a binary search would not work here. The
// texts are no printf formats either: a word such as %EVAL is plain text, but printf would read
// its %E as a conversion and fetch an argument nobody passed.
constexpr MessageRow kMessages[] = {
    // ---- set 580: graph templates
    {580, 388, "L", "ERROR: No graph view is available for the output destination %1."},
    // ---- set 157: macro processor
    {157, 10, "", "ERROR: The macro symbol tables could not be set up."},
    {157, 11, "L", "ERROR: The macro variable name %1 is longer than 32 characters."},
    {157, 12, "L", "ERROR: The macro variable name %1 contains a character that is not allowed."},
    {157, 13, "L", "ERROR: The macro variable name %1 must begin with a letter or an underscore."},
    {157, 17, "", "ERROR: Out of memory for the macro symbol table."},
    {157, 18, "L", "ERROR: The symbol table of macro variable %1 is in use by another writer."},
    {157, 27, "LL", "ERROR: The value %1 refers to the macro variable %2 itself; an empty value is used."},
    {157, 34, "L", "ERROR: %1 is a local macro variable and cannot be made global."},
    {157, 36, "L", "ERROR: The automatic macro variable %1 is read-only."},
    {157, 56, "L", "ERROR: The symbol table member of macro variable %1 could not be opened."},
    {157, 57, "L", "ERROR: The value of macro variable %1 could not be read from its symbol table member."},
    {157, 58, "L", "ERROR: The symbol table catalog %1 could not be opened."},
    {157, 89, "", "ERROR: SYSPBUFF can only be assigned inside a macro."},
    {157, 104, "", "ERROR: A macro variable name was expected."},
    {157, 246, "L", "ERROR: %1 is not a valid macro variable name."},
    {157, 262, "L", "WARNING: The macro variable %1 was not deleted because it does not exist."},
    {157, 263, "L", "ERROR: The automatic macro variable %1 cannot be deleted."},
    {157, 264, "L", "ERROR: The macro variable %1 could not be deleted."},
    {157, 271, "L", "ERROR: Macro variables cannot be deleted now; %1 is kept."},
    {157, 339, "LII", "ERROR: The value of macro variable %1 is %2 characters long; it is cut to %3."},
    {157, 349, "L", "ERROR: The value assigned to %1 is not an integer; %1 is set to 0."},
    {157, 350, "", "ERROR: The value assigned to SYSCC is not an integer; SYSCC is set to 0."},
    {157, 355, "", "ERROR: An unrecoverable error in the macro symbol tables ends this step."},
    {157, 380, "L", "ERROR: The macro variable %1 is read-only and cannot be assigned."},
    {157, 381, "L", "ERROR: The macro variable %1 is read-only and cannot be deleted."},
    // the dispatcher and the open-code statements
    {157, 2, "L", "WARNING: An equal sign was expected after %1; the value starts here."},
    {157, 6, "", "ERROR: An opening parenthesis was expected after %EVAL."},
    {157, 8, "L", "WARNING: The macro variable %1 named in %SUPERQ does not exist."},
    {157, 14, "", "ERROR: An opening parenthesis was expected after the macro function."},
    {157, 21, "L", "WARNING: The macro %1 was not found; the text is kept."},
    {157, 35, "L", "ERROR: %1 is not a valid macro variable name here."},
    {157, 51, "", "ERROR: %IF is not allowed in open code."},
    {157, 52, "", "ERROR: %THEN is not allowed in open code."},
    {157, 53, "", "ERROR: %ELSE is not allowed in open code."},
    {157, 54, "", "ERROR: %DO is not allowed in open code."},
    {157, 55, "", "ERROR: %END is not allowed in open code."},
    {157, 70, "L", "ERROR: An equal sign and a value are required for a read-only variable of %%1."},
    {157, 88, "", "ERROR: A macro statement was started while another one is still being read."},
    {157, 102, "", "ERROR: %LOCAL is not allowed in open code."},
    {157, 103, "", "ERROR: %GOTO is not allowed in open code."},
    {157, 105, "", "ERROR: The macro definition will not be compiled."},
    {157, 138, "L", "ERROR: %1 is a reserved word of the macro language."},
    {157, 141, "", "ERROR: A semicolon came before the %THEN of a %IF condition."},
    {157, 147, "L", "ERROR: The statement %%1 was started while another one is still being read."},
    {157, 164, "", "ERROR: Macro windows cannot be used now."},
    {157, 170, "I", "ERROR: The listing range is outside the %1 lines held."},
    {157, 171, "L", "ERROR: %LIST expected a semicolon, not %1."},
    {157, 172, "I", "ERROR: The listing must start at line 1 or later (%1 lines held)."},
    {157, 173, "", "ERROR: The held lines could not be listed."},
    {157, 174, "", "ERROR: The held lines are not available."},
    {157, 177, "", "ERROR: The held lines could not be read."},
    {157, 178, "", "ERROR: This task cannot show macro windows."},
    {157, 183, "L", "WARNING: A semicolon was inserted before %%1 to end the %THEN statement."},
    {157, 185, "", "WARNING: Text after %RUN is ignored."},
    {157, 186, "", "ERROR: %SYSRPUT can only be used in a remote submit."},
    {157, 205, "L", "ERROR: The closing parenthesis of %1 is missing."},
    {157, 206, "", "ERROR: The macro command needs a macro name."},
    {157, 218, "", "WARNING: An opening parenthesis was expected after %SYSEVALF."},
    {157, 223, "L", "WARNING: %1 is not a %SYSEVALF conversion type; none is used."},
    {157, 236, "", "ERROR: A macro variable name was expected after %LET."},
    {157, 237, "", "ERROR: A macro variable name was expected after %SYSRPUT."},
    {157, 242, "", "WARNING: %SYSEVALF takes at most two arguments; the rest is ignored."},
    {157, 254, "", "ERROR: A macro variable name was expected after %SYSLPUT."},
    {157, 258, "", "WARNING: %KEYDEF is not supported; the statement is ignored."},
    {157, 261, "L", "ERROR: %%1 cannot stand alone."},
    {157, 266, "", "WARNING: Only the option NOWARN is allowed in %SYMDEL, once."},
    {157, 268, "L", "ERROR: REMOTE must be followed by an equal sign (%SYSLPUT %1)."},
    {157, 269, "", "ERROR: An unexpected word stands in %SYSLPUT."},
    {157, 270, "L", "ERROR: The REMOTE= value of %SYSLPUT %1 is empty."},
    {157, 276, "", "ERROR: %ABORT is not allowed in open code."},
    {157, 280, "", "ERROR: %RETURN is not allowed in open code."},
    {157, 283, "", "NOTE: IN is called as a macro; the IN operator needs MINOPERATOR."},
    {157, 333, "L", "ERROR: The automatic macro variable %1 cannot be made local."},
    {157, 334, "L", "ERROR: %1 cannot be made global."},
    {157, 365, "", "ERROR: An equal sign was expected after LIKE or REMOTE."},
    {157, 366, "", "ERROR: LIKE= needs a quoted pattern."},
    {157, 367, "", "ERROR: REMOTE= needs a name of at most 32 characters."},
    {157, 377, "LL", "ERROR: The option %1 is given twice in %%2."},
    {157, 378, "LL", "ERROR: %1 is not an option of %%2."},
    {157, 379, "L", "ERROR: The macro variable %1 exists already and cannot be made read-only."},
    {157, 382, "L", "ERROR: The read-only macro variable %1 exists already."},
    {157, 901, "L", "ERROR: %1 is not provided by this build of the macro processor."},
    {157, 902, "I", "ERROR: A collected text of %1 characters is too long; at most 65535 are allowed."},
    {157, 903, "L", "ERROR: The macro command operand %1 is longer than 8 characters."},
    {157, 904, "L", "WARNING: The macro %1 cannot be called: macro invocation is not provided by this build."},
    // expression evaluator
    {157, 23, "L", "ERROR: The expression %1 has a character operand where a number is required."},
    {157, 31, "L", "ERROR: The operator %1 lacks an operand."},
    {157, 43, "", "Evaluator internal error: comparison operator"},
    {157, 44, "", "Evaluator internal error: arithmetic operator"},
    {157, 71, "L", "ERROR: The expression %1 has a closing parenthesis without an opening one."},
    {157, 72, "", "ERROR: The expression lacks an operator."},
    {157, 73, "", "ERROR: The %EVAL expression is empty."},
    {157, 98, "", "ERROR: Division by zero in an integer expression."},
    {157, 159, "", "ERROR: A value of the expression is too large for integer arithmetic."},
    {157, 160, "", "ERROR: The power has no value (zero to a power not above 0, or a negative base with a fractional power)."},
    {157, 221, "", "ERROR: Floating-point overflow; the result is missing."},
    {157, 222, "", "ERROR: Division by zero in a floating expression; the result is missing."},
    {157, 224, "", "NOTE: The conversion type ROUND leaves the value as it is."},
    {157, 227, "", "NOTE: A missing value was used in the expression; the result is missing."},
    {157, 229, "", "NOTE: The conversion type does not apply to a missing value; the value is kept."},
    {157, 231, "", "ERROR: The %SYSEVALF expression is empty."},
    {157, 259, "L", "WARNING: An integer in the expression %1 is too large and is followed by other characters."},
    {157, 990, "I", "ERROR: A text of %1 characters is too long for the evaluator; at most 65534 are allowed."},
    // ---- set 205: titles
    {205, 121, "", "The QOV System"},  // the default title text
    // ---- set 160: template parser (minihost)
    {160, 1, "LL", "ERROR: Syntax error: %1 inserted before %2."},
    {160, 2, "L", "ERROR: Syntax error: \"%1\" ignored."},
    {160, 3, "L", "ERROR: The template source cannot be read: %1."},
    {160, 4, "", "ERROR: The template source does not begin with DEFINE STATGRAPH name;."},
    // ---- set 157: running compiled macros
    {157, 20, "NLLS", "NOTE: The macro %1 was compiled by release %3 on %4; this release is %2."},
    {157, 64, "LL", "ERROR: The %GOTO label %1 is followed by more text: %2."},
    {157, 65, "LL", "ERROR: The %GOTO label %1 (%2) is not a label of the macro."},
    {157, 66, "LL", "ERROR: The %DO index variable %1 is not one valid name%2."},
    {157, 67, "SL", "ERROR: The %DO %1 value of %2 is not an integer."},
    {157, 68, "L", "ERROR: The %BY value of the %DO loop of %1 is zero."},
    {157, 91, "SLL", "ERROR: The %DO %1 condition %2 cannot be evaluated: %3."},
    {157, 94, "N", "ERROR: The execution of the macro %1 is ended."},
    {157, 95, "", "ERROR: An iterative %END has no open %DO."},
    {157, 96, "L", "ERROR: The %DO index value cannot be stored into %1."},
    {157, 97, "L", "ERROR: The %DO index variable %1 has no value."},
    {157, 99, "N", "ERROR: More positional arguments were given than the macro %1 has parameters."},
    {157, 100, "L", "ERROR: The keyword parameter %1 is not a parameter of the macro."},
    {157, 101, "LN", "ERROR: The parameter %1 of the macro %2 was given more than once."},
    {157, 113, "S", "NOTE: The macro %1 begins."},
    {157, 114, "SNL", "NOTE: The macro %1 sets the parameter %2 to %3."},
    {157, 115, "S", "NOTE: The macro %1 ends."},
    {157, 161, "", "ERROR: A positional argument follows a keyword argument."},
    {157, 175, "L", "ERROR: The %DO index variable %1 has a missing value."},
    {157, 176, "NN", "ERROR: The macro %1 was called, but the compiled entry holds %2."},
    {157, 190, "", "ERROR: A %END of %DO %WHILE has no open loop."},
    {157, 191, "", "ERROR: A %END of %DO %UNTIL has no open loop."},
    {157, 194, "L", "ERROR: The stored-macro catalog of the library %1 cannot be opened."},
    {157, 199, "", "ERROR: The WORK library cannot hold stored macros."},
    {157, 208, "", "ERROR: The argument list of the macro call is not closed."},
    {157, 209, "LL", "ERROR: The stored-macro library %1 cannot change to %2 while one of its macros runs."},
    {157, 253, "LID", "ERROR: The %DO index %1 overflows from %2 by %3."},
    {157, 305, "N", "WARNING: The macro %1 was compiled by another release."},
    {157, 351, "LNL", "ERROR: The stored-macro catalog %1 stays open: the macro %2 of %3 runs."},
    {157, 352, "", "ERROR: Text after %SYSMSTORECLEAR is ignored."},
    {157, 362, "", "ERROR: The execution-record file cannot be written; execution records stop."},
    {157, 363, "N", "WARNING: The macro %1 was compiled without line records."},
    {157, 369, "NII", "ERROR: The macro %1 is damaged: instruction %2 has the opcode %3."},
    {157, 370, "I", "ERROR: A macro header stands at instruction %1."},
    {157, 371, "I", "ERROR: The assignment ending at instruction %1 has no beginning."},
    {157, 372, "N", "ERROR: The compiled macro %1 has an image size of 0."},
    {157, 374, "N", "ERROR: The parameters of the compiled macro %1 are damaged."},
    {157, 375, "N", "ERROR: The compiled macro %1 cannot be read."},
    // ---- sets 228, 249, 280: graphics services
    // ---- set 33: macro statement services (minihost)
    {33, 1, "", "NOTE: This session has no display manager; the window statement is ignored."},
    {33, 2, "", "ERROR: Operating-system commands are not allowed in this session (option HOSTCMD)."},
    {33, 3, "S", "ERROR: The CALL routine %1 is not available."},
    {33, 4, "S", "WARNING: No macro runs at nesting level %1."},
    // ---- set 31: word scanner
    {31, 1, "S", "WARNING: The reference &%1 could not be resolved and is kept as text."},
    {31, 2, "SI", "ERROR: The reference %1 still expands after %2 resolutions; it is kept as text."},
    {31, 3, "I", "ERROR: The macro interpreter produced no text in %1 calls; its input is ended."},
    {31, 4, "S", "ERROR: The file %1 named in an include statement cannot be read."},
    {31, 5, "", "ERROR: An include statement needs a quoted file name."},
    {31, 6, "I", "ERROR: Macro results kept producing macro words for %1 rescans; the rest is kept as text."},
    {31, 7, "I", "ERROR: A token of %1 bytes is longer than 65535 bytes; only its first 65535 bytes are kept."},
    {31, 8, "I", "ERROR: The quoted string that begins on line %1 has no closing quote before the end of the input."},
};

// The codes all have the top bit set, so as int32_t they are negative: 0x80000803 is 2147485699
// unsigned and -2147481597 signed. That bit does not tell how serious a status is, since
// 0x8001c012 is only a NOTE; the word at the start of the text does. Unlike the message rows,
// these have no kinds string, although the texts of 0x80008008 and 0x80122252 contain %1 and %2,
// so whoever shows those two must know what to fill in. The codes are distinct but not sorted.
constexpr StatusRow kStatuses[] = {
    {0x80000803, "ERROR: Out of memory."},
    {0x8000200a, "ERROR: Translation table number is out of range."},
    {0x80008001, "ERROR: The method is not implemented by the object's class."},
    {0x80008008, "ERROR: Class %1 is not provided by module %2."},
    {0x80008026, "ERROR: The key was not found."},
    {0x80008029, "ERROR: The stack is empty."},
    {0x803fc004, "ERROR: The operation is not supported."},
    {0x803fc009, "ERROR: No thread is available to wait on."},
    {0x80122252, "ERROR: Internal error in %1 at line %2."},
    {0x80122256, "ERROR: The value type cannot be converted."},
    {0x8001c005, "ERROR: The catalog is in use by another writer."},
    {0x8001c006, "ERROR: The catalog member was not found."},
    {0x8001c010, "ERROR: A catalog file could not be read or written."},
    {0x8001c011, "ERROR: The name cannot be used for a catalog or member."},
    {0x8001c012, "NOTE: No more catalog entries."},
    {0x8001c80b, "ERROR: No catalog is open."},
    {0x80fe0001, "ERROR: The host service is not provided by this host."},
    {0x80fe0010, "ERROR: The class definition or method binding is not valid."},
    {0x80fe0011, "ERROR: The method received an argument list it cannot use."},
};

}  // namespace

// Both parts of the key are needed, because numbers repeat between sets: number 2 exists in sets
// 157, 160, 33 and 31 with four unrelated texts. The result points into the constant table, so it
// stays valid for the whole run, belongs to the table and must not be freed. A caller that has to
// fetch variadic arguments needs this row rather than the bare text, as the kinds stand only here.
// In (157, 339) the kinds LII mean four arguments for three substitutions: length, text, int32 and
// int32.
const MessageRow* findMessage(int32_t set, int32_t number) {
  // The loop variable has to stay a reference, since its address is returned: with a copy per
  // turn, the caller would get a pointer to a local that is gone after the return. The scan is
  // linear, so a row near the end, such as those of set 31, costs a pass over nearly the whole
  // table, and a miss costs a full one. That suits occasional messages, less a lookup repeated in
  // a tight loop.
  for (const MessageRow& r : kMessages)
    if (r.set == set && r.number == number) return &r;
  // A pair that is not listed is an ordinary result, not a failure that gets reported here. It
  // happens for an unknown number in a known set, such as (157, 1), and for every number of sets
  // 228, 249 and 280, which have a heading in the table but no rows. Callers must test for null
  // before they use the row.
  return nullptr;
}

// Takes the status in its signed form and returns the text as it stands in the table, with any %1
// or %2 still in it. The pointer refers to a string literal, so it stays valid and must not be
// freed or written to. Statuses have a table of their own and no set number; a message number
// passed here finds nothing, because every listed code is negative as an int32_t.
const char* statusText(int32_t status) {
  // The table writes its codes as unsigned hex while the argument is signed, so each code is cast
  // to int32_t before the comparison. The cast keeps the 32 bits and changes only how they are
  // read: 0x8001c012 becomes -2147368942, the value a caller holds in its int32_t status.
  // Comparing in one type also avoids a mixed signed and unsigned comparison. As the codes are
  // distinct, at most one row can match.
  for (const StatusRow& r : kStatuses)
    if (static_cast<int32_t>(r.code) == status) return r.text;
  // Null says only that the table has no text for this status. Zero ends here, but so does any
  // nonzero code without a row, so null must not be taken as a sign of success. A caller that
  // prints the result needs a fallback of its own, for instance the number itself.
  return nullptr;
}

// A shortcut for callers that need only the wording. Nothing is substituted: (157, 98) comes back
// ready to show, while (157, 36) still has %1 where the variable name belongs. It also serves
// texts that are not messages, such as the default title under (205, 121), which has no severity
// word in front.
const char* messageText(int32_t set, int32_t number) {
  // The lookup is left to findMessage, so both functions agree on which row a pair means, and a
  // change to the matching rule has to be made in one place only.
  const MessageRow* r = findMessage(set, number);
  // The test keeps an unlisted pair from dereferencing a null row; the null is handed on instead,
  // so callers have the same check to make as with findMessage. The returned text is a literal of
  // the table and outlives the call, so it can be kept without copying.
  return r ? r->text : nullptr;
}

}  // namespace mh

// wobmth: the method call by number that nearly every object call of the modules goes
// through; a plain loop over one hash chain per class level, allocating nothing.
#include "frame/method.h"

int32_t wobmth(qov::HostObject* object, qov::ClassNode* node, int32_t number, int32_t argc,
               qov::pblk* argv) {
  for (qov::ClassNode* n = node ? node : object->node; n; n = n->parent)
    for (qov::MethodEntry* e = n->methods[n->method_mask & static_cast<uint32_t>(number)]; e; e = e->next)
      if (e->number == number) return qov::codeOf(e->desc)(object, e->context, e->desc->word, argc, argv);
  return qov::kNoMethod;
}

int32_t bogus() { return 1; }

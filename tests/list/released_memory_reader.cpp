// A program that reads what its list has released, as a fault in a program using the library
// would: the text of a deleted element through the pointer it gave out ("text"), or the deleted
// element itself through an iterator to it ("element"). NodeStockUnderMemcheck runs it under
// valgrind's memcheck, which must report the read.
#include <cstring>
#include <stringlist/string_list.h>

int main(int argc, char *argv[]) {
  if (argc != 2) {
    return 2;
  }
  stringlist::StringList list;
  if (list.AddToTail("abc") != 0 || list.AddToTail("d") != 0) {
    return 3;
  }
  const char *text = list[1];
  const stringlist::StringList::const_iterator element = list.begin();
  list.Delete(1);
  const char byte = std::strcmp(argv[1], "text") == 0 ? text[0] : (*element)[0];
  return byte == 'a' ? 0 : 1;
}

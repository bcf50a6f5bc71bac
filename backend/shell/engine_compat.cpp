// The web engine is built without run-time type information, yet it calls the
// out-of-line shared-pointer code of the standard library, which resolves to
// this executable's copy. Under the undefined-behaviour sanitizer that copy
// checks object types and stops the program on the engine's objects. Linked
// first and built without that one check, this copy is the one everybody uses.
#include <memory>

template class std::_Sp_counted_base<__gnu_cxx::_S_atomic>;

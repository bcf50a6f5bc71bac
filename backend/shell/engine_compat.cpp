// Sanitizer settings for our GTK executables, those with the web engine first.
//
// The engine is built without run-time type information, yet it calls the
// out-of-line shared-pointer code of the standard library, which resolves to
// this executable's copy. Under the undefined-behaviour sanitizer that copy
// checks object types and stops the program on the engine's objects. Linked
// first and built without that one check, this copy is the one everybody uses.
#include <memory>

template class std::_Sp_counted_base<__gnu_cxx::_S_atomic>;

// The system's font, bus, JavaScript and GLib libraries keep caches until the
// process ends; the leak checker would report them on every exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}

// Standard error carries only the application's own start-up diagnostics.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

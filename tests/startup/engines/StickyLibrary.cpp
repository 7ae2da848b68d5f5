// A library that the loader cannot unload: built with GCC's "gnu-unique" symbols, a static
// local of a template becomes one, and the library stays in memory after dlclose. The unload
// test uses it to show that its check sees this fault.
#define STICKY_EXPORT extern "C" __attribute__((visibility("default")))

template <class T>
T& Counter() {
  static T count = 0;
  return count;
}

STICKY_EXPORT int Touch() {
  return ++Counter<int>();
}

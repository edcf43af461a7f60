// Linked into sanitizer builds only. The GL driver is unloaded at exit before
// LeakSanitizer looks for leaks, and what it allocated could then not be told
// apart from ours. Keeping every library loaded lets the leak report name the
// library that made each allocation, so that the system libraries' own
// allocations can be suppressed by name and ours are still reported.
extern "C" int dlclose(void*) { return 0; }

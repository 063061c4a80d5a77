// A module that faults while it is being loaded, before any gauge code is
// asked for: reading its resources must stop only the child that loads it.
extern "C" {
int* volatile nowhere = nullptr;  // the compiler cannot prove it null
}

__attribute__((constructor)) static void fault_on_load() { *nowhere = 1; }

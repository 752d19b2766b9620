// A library of no use but being loaded: the module tests load and free it.
extern "C" int morvik_module_fixture() { return 7; }

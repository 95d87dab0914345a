// A library for the image list and unwinding tests: loaded, looked up and
// unloaded while the tests run.

namespace {

__attribute__((noinline)) int testImageLocalHelper(int x) {
    asm volatile("" ::: "memory");
    return x * 3;
}

} // namespace

extern "C" {

__attribute__((noinline)) int testImageExported(int x) {
    const int y = testImageLocalHelper(x) + 1;
    asm volatile("" ::: "memory");
    return y;
}

void* testImageLocalAddress() {
    return reinterpret_cast<void*>(&testImageLocalHelper);
}

// Calls `callback` from inside this library (built without frame pointers).
__attribute__((noinline)) void testImageCallBack(void (*callback)(void*), void* context) {
    callback(context);
    asm volatile("" ::: "memory");
}
}

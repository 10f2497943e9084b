// A shared object that compiles in its own copy of the HTTP core, as
// libVestra.so and libOsmerin.so do; the pool test loads two of them.

#include "HttpManager.h"

extern "C" __attribute__((visibility("default"))) void* torvaneHttpCopyManager()
{
    return HttpManager::Instance().get();
}

extern "C" __attribute__((visibility("default"))) int torvaneHttpCopyCurlUsers()
{
    return HttpManager::curlUsers();
}

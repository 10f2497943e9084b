// A library that loads but is no web-engine module: it exports something
// else than the factory libVestra.so looks for.

extern "C" __attribute__((visibility("default"))) int vestraWebViewModuleStandIn()
{
    return 1;
}

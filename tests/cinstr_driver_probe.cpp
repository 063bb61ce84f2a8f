// A program that uses libvesk.so as an application would, for the instrumentation client test: it creates a
// common context, keeps it until its standard input ends, then releases it and exits.
#include <stdio.h>
#include <unistd.h>

extern "C" {
struct cctx_context;
struct cctx_context *cctx_new(void);
void cctx_release(struct cctx_context *ctx);
void cinstrp_endpoint_set_name_suffix(const char *suffix);
}

// The first argument, when given, is the suffix of the endpoint's names that the watching test listens for.
int main(int argc, char **argv)
{
    if (argc > 1)
        cinstrp_endpoint_set_name_suffix(argv[1]);
    cctx_context *ctx = cctx_new();
    if (!ctx)
        return 2;
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    cctx_release(ctx);
    return 0;
}

// A loadable library that carries the OS layer, so that a test can watch its unload hooks run when
// the library is closed.
extern "C" int osu_unload_probe_marker(void)
{
    return 0x05u;
}

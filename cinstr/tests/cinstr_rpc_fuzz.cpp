// Client bytes of any content, split into receives where the input says: the receiver never reads outside its
// input, and a handler sees exactly its command's argument size.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cinstr_rpc.h"
#include "cinstrp_rpc.h"

namespace {

volatile uint8_t g_sink;

int check_size(uint32_t id, const uint8_t *arguments, uint32_t size)
{
    static const uint32_t sizes[] = {16, 12, 24};
    if (id > 2 || size != sizes[id])
        __builtin_trap();
    for (uint32_t i = 0; i < size; ++i)
        g_sink = g_sink ^ arguments[i]; /* every argument byte is readable */
    return arguments[0] == 0xee; /* some commands fail, which drops the rest */
}

bool registered = false;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!registered) {
        uint32_t id;
        cinstr_qipe_rpc_register_command("VESK_GPUPERF_PERIOD", "iIL", "microseconds, start_index, enable_map",
                                         check_size, &id);
        cinstr_qipe_rpc_register_command("VESK_GLES_WINDUMP", "iII", "skipframes, min_width, min_height", NULL, &id);
        cinstr_qipe_rpc_register_command("VESK_FRAMESAVE", "III@t", "frequency, range_start, range_stop", check_size,
                                         &id);
        cinstrp_rpc_start_receiving();
        registered = true;
    }
    /* The first byte chooses up to eight split points; the rest is the client's bytes. */
    if (size == 0)
        return 0;
    uint8_t splits = data[0];
    ++data;
    --size;
    size_t at = 0;
    for (int piece = 0; piece < 8 && at < size; ++piece) {
        size_t length = (splits >> piece) & 1 ? (size - at + 1) / 2 : size - at;
        cinstr_qipe_rpc_msg_receive(data + at, length);
        at += length;
    }
    if (at < size)
        cinstr_qipe_rpc_msg_receive(data + at, size - at);
    return 0;
}

// Prints the instrumentation configuration this process would use, one value per line, for the configuration
// test, which runs this program under a chosen first argument in a directory of its choosing.
#include <stdio.h>

#include "cinstrp_config.h"

int main()
{
    char name[256];
    cinstrp_get_process_name(name, sizeof name);
    FILE *file = cinstrp_config_open_file();
    cinstr_config config;
    cinstrp_config_read(file, &config);
    printf("process=%s\nname=%s\nsize=%u\ncount=%u\n", name, config.test_name, config.timeline_buffer_size,
           config.timeline_buffer_count);
    return 0;
}

// Prints the configuration value of each key named on the command line as "KEY=VALUE" (or
// "KEY absent"), so that a test can run it under a process name of its choice.
#include <stdio.h>

#include "cdbg_env.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char value[CDBG_ENV_MAX_LEN + 1];
        if (cdbg_env_get(argv[i], value, sizeof(value)) < 0)
            printf("%s absent\n", argv[i]);
        else
            printf("%s=%s\n", argv[i], value);
    }
    return 0;
}

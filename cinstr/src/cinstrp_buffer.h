/* Transport internals shared between the queue manager and the buffer managers. */
#ifndef CINSTRP_BUFFER_H
#define CINSTRP_BUFFER_H

#include <stdint.h>

#include "cinstr_transport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A manager's large buffer has been sent or dropped: free it and return the manager's permit. */
void cinstrp_buffer_manager_large_done(cinstr_buffer *buffer);
/* Size of the pool's buffers (0 while no queue manager runs). */
uint32_t cinstrp_qmanager_buffer_size(void);

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_BUFFER_H */

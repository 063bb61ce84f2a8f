/* Status codes returned by the driver modules. Modules number their own further codes above these. */
#ifndef DRV_STATUS_H
#define DRV_STATUS_H

#include <stdint.h>

typedef uint32_t drv_status;

enum {
  DRV_STATUS_OK = 0,
  DRV_STATUS_OUT_OF_GPU_MEMORY = 1,
  DRV_STATUS_OUT_OF_HOST_MEMORY = 2,
  DRV_STATUS_FAILED = 3, /* also "not found" and "refused" */
};

#endif /* DRV_STATUS_H */

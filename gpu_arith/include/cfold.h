// GPU arithmetic model: every operation on raw bit patterns, for the folders and the interpreter.
#ifndef VESK_GPU_ARITH_CFOLD_H
#define VESK_GPU_ARITH_CFOLD_H

#include "cfold_arith.h"
#include "cfold_compare.h"
#include "cfold_convert.h"
#include "cfold_dot.h"
#include "cfold_emulate.h"
#include "cfold_format.h"
#include "cfold_instance.h"
#include "cfold_minmax.h"
#include "cfold_model.h"
#include "cfold_sarvoth.h"
#include "cfold_sfu.h"
#include "cfold_scale.h"
#include "cfold_table.h"
#include "cfold_value.h"
#include "cfold_variant.h"

#endif

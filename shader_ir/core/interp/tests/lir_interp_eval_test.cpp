#include <gtest/gtest.h>

#include "lir_interp_test_util.h"

namespace {

using namespace lir_interp_test;

class InterpEval : public ::testing::Test, public InterpModule {};

} // namespace

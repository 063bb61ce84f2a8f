# The translation's lit suite: named LIR fixtures translated and printed, checked with FileCheck and read back by
# llvm-as (opt refuses the GPU's triple).
import os
import lit.formats

config.name = 'lir2llvm'
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = ['.test']
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.vesk_test_exec_root

config.substitutions.append(('%fixture', config.vesk_fixture))
config.substitutions.append(('FileCheck', config.llvm_tools_dir + '/FileCheck'))
config.substitutions.append(('llvm-as ', config.llvm_tools_dir + '/llvm-as '))

for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
    if name in os.environ:
        config.environment[name] = os.environ[name]

# The front end's lit suite: OpenCL C sources run through the developer driver and checked with FileCheck.
import os
import lit.formats

config.name = 'frontend_ext'
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = ['.cl']
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.vesk_test_exec_root

config.substitutions.append(('%clcc', config.vesk_clcc + ' -frontend-only'))
config.substitutions.append(('%intrinsics_include', config.vesk_generated_include))
config.substitutions.append(('FileCheck', config.llvm_tools_dir + '/FileCheck'))
config.substitutions.append(('not ', config.llvm_tools_dir + '/not '))
config.substitutions.append(('opt ', config.llvm_tools_dir + '/opt '))
config.substitutions.append(('llvm-as ', config.llvm_tools_dir + '/llvm-as '))
config.substitutions.append(('llvm-dis ', config.llvm_tools_dir + '/llvm-dis '))

# Sanitizer settings of the build reach the driver.
for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
    if name in os.environ:
        config.environment[name] = os.environ[name]

# The front end's lit suite: OpenCL C sources run through the developer driver and checked with FileCheck.
import os
import lit.formats

config.name = 'frontend_ext'
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = ['.cl', '.ll']
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.vesk_test_exec_root

config.substitutions.append(('%clcc', config.vesk_clcc + ' -frontend-only'))
config.substitutions.append(('%intrinsics_include', config.vesk_generated_include))
config.substitutions.append(('FileCheck', config.llvm_tools_dir + '/FileCheck'))
config.substitutions.append(('not ', config.llvm_tools_dir + '/not '))
config.substitutions.append(('opt ', config.llvm_tools_dir + '/opt '))
config.substitutions.append(('llvm-as ', config.llvm_tools_dir + '/llvm-as '))
config.substitutions.append(('llvm-dis ', config.llvm_tools_dir + '/llvm-dis '))

# The middle end's passes in opt-14 through the test plugin. A sanitizer build of the plugin needs its runtime
# preloaded into opt-14, which is no sanitizer build; opt's own leaks are not ours to report.
opt_passes = config.llvm_tools_dir + '/opt -load ' + config.vesk_opt_plugin + ' -enable-new-pm=0'
# opt-14 with the back end's plugin as well, in the order given by %back_first or %middle_first.
opt_env = 'env LD_PRELOAD=' + config.vesk_preload + ' ASAN_OPTIONS=detect_leaks=0 ' if config.vesk_preload else ''
opt_back_first = (config.llvm_tools_dir + '/opt -load=' + config.vesk_llvm_plugin + ' -load=' + config.vesk_opt_plugin +
                  ' -enable-new-pm=0')
opt_middle_first = (config.llvm_tools_dir + '/opt -load=' + config.vesk_opt_plugin + ' -load=' + config.vesk_llvm_plugin +
                    ' -enable-new-pm=0')
config.substitutions.append(('%opt_back_first', opt_env + opt_back_first))
config.substitutions.append(('%opt_middle_first', opt_env + opt_middle_first))
config.substitutions.append(('%opt_passes', opt_env + opt_passes))
# llc-14 with the back end's plugin, for what the driver hands the back end.
llc_env = ('env LD_PRELOAD=' + config.vesk_preload + ' ASAN_OPTIONS=detect_leaks=0:allow_user_poisoning=0 '
           if config.vesk_preload else '')
config.substitutions.append(('%llc_back', llc_env + config.llvm_tools_dir + '/llc -load=' + config.vesk_llvm_plugin))
# The driver's whole build, as clBuildProgram runs it.
config.substitutions.append(('%build_program', config.vesk_clcc))
# A chunk of a program binary, and a kernel binary shown as text.
config.substitutions.append(('%dump_chunk', config.vesk_dump_chunk))
config.substitutions.append(('%vesk_qvb2', config.vesk_qvb2))
# opt-14 refuses the GPU's triples: inputs from the driver lose their triple line.
config.substitutions.append(('%drop_triple', "sed -e '/^target triple/d'"))

# Sanitizer settings of the build reach the driver.
for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
    if name in os.environ:
        config.environment[name] = os.environ[name]

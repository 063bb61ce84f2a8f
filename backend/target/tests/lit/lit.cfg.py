# The back end's lit suite: llc-14 and opt-14 with the GPU target loaded from the plugin, checked with FileCheck.
import os
import lit.formats

config.name = 'backend'
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = ['.ll', '.mir', '.test']
config.excludes = ['Inputs']
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.vesk_test_exec_root

tools = config.llvm_tools_dir
config.substitutions.append(('%llc', tools + '/llc -load=' + config.vesk_plugin))
config.substitutions.append(('%opt', tools + '/opt -load=' + config.vesk_plugin))
config.substitutions.append(('FileCheck', tools + '/FileCheck'))
config.substitutions.append(('not ', tools + '/not '))

# A sanitizer build of the plugin needs the sanitizer runtime in the LLVM tools, which are built without it.
if config.vesk_preload:
    config.environment['LD_PRELOAD'] = config.vesk_preload
    # LLVM's allocators poison the slabs they start when the header that
    # starts them is compiled with the sanitizer, as the plugin's copies are;
    # LLVM's own, built without it, then hands out that memory unpoisoned.
    config.environment['ASAN_OPTIONS'] = 'detect_leaks=0:allow_user_poisoning=0'
for name in ('UBSAN_OPTIONS',):
    if name in os.environ:
        config.environment[name] = os.environ[name]

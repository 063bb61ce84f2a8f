# The code emission's lit suite: the back end's set-up (llc-14 with the plugin, FileCheck), over this folder, with
# the container tool that reads the written QVB2 binaries back.
import os
import sys

lit_config.load_config(config, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'target', 'tests', 'lit',
                                             'lit.cfg.py'))
config.name = 'backend-emit'
config.test_source_root = os.path.dirname(__file__)
# The tools carry the sanitizer runtime themselves; the one preloaded for LLVM's tools would clash with it.
config.substitutions.append(('%vesk-qvb2', 'env -u LD_PRELOAD ' + config.vesk_qvb2))
config.substitutions.append(('%emit-check', 'env -u LD_PRELOAD ' + config.vesk_emit_check))
# Small Python steps (the XML reading of the graph writers' GraphML files).
config.substitutions.append(('%python', 'env -u LD_PRELOAD ' + sys.executable))

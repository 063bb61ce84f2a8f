# The machine-IR passes' lit suite: the back end's set-up (llc-14 with the plugin, FileCheck), over this folder.
import os

lit_config.load_config(config, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'target', 'tests', 'lit',
                                             'lit.cfg.py'))
config.name = 'backend-mir'
config.test_source_root = os.path.dirname(__file__)
# Prints the fields of every clause header word by name.
import sys
config.substitutions.append(('%decode-headers',
                             sys.executable + ' ' + os.path.join(config.test_source_root, 'decode_headers.py')))

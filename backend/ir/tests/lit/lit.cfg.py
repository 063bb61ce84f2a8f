# The IR-level passes' lit suite: the back end's set-up (opt-14 and llc-14 with the plugin, FileCheck), over this folder.
import os

lit_config.load_config(config, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'target', 'tests', 'lit',
                                             'lit.cfg.py'))
config.name = 'backend-ir'
config.test_source_root = os.path.dirname(__file__)

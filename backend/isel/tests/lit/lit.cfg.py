# Instruction selection's lit suite: the back end's configuration, with this folder's tests.
import os

lit_config.load_config(config, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'target', 'tests', 'lit',
                                            'lit.cfg.py'))
config.name = 'backend_isel'
config.test_source_root = os.path.dirname(__file__)

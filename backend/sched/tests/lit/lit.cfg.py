# The post-RA scheduler's lit suite: the back end's set-up (llc-14 with the plugin, FileCheck), over this folder,
# with the checker of clause bundles.
import os
import sys

lit_config.load_config(config, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'target', 'tests', 'lit',
                                             'lit.cfg.py'))
config.name = 'backend-sched'
config.test_source_root = os.path.dirname(__file__)
# Checks the clause bundles of the scheduler's output against its input.
config.substitutions.append(('%check-clauses',
                             sys.executable + ' ' + os.path.join(config.test_source_root, 'check_clauses.py')))

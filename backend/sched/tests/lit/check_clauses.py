#!/usr/bin/env python3
"""Checks the clauses the post-RA scheduler wrote.

Usage: check_clauses.py INPUT.mir OUTPUT.mir

For every function of OUTPUT:
  - every top-level instruction of every block is a BUNDLE whose first
    instruction is CLAUSE_BEGIN;
  - a clause holds an even number of slot instructions, at most 16;
  - the 64-bit NOPs appear exactly in the clauses whose header is "c64"
    (message-indicator field, bits 35 to 39, equal to 15);
  - its instructions other than NOPs are those of the same function in
    INPUT, as a multiset. Names are compared without their unit prefix and
    operand letters, since the scheduler may move an instruction to the other
    unit; a paired instruction of INPUT (FMA_and_ADD_...) stands for its two
    halves, and moves into the null register ("$rn = ..._MOV_i32_R") may be
    the scheduler's own, reading a register ahead for the next tuple.
Prints every violation and exits with 1 when there is one.
"""

import collections
import re
import sys

SLOT_PREFIXES = ('FMA_', 'ADD_')
PSEUDOS_WITHOUT_SLOT = ('CLAUSE_BEGIN', 'BUNDLE')
NOPS = {'FMA_NOP_i32', 'ADD_NOP_i32', 'FMA_NOP_i64', 'ADD_NOP_i64'}
WIDE_NOPS = {'FMA_NOP_i64', 'ADD_NOP_i64'}


def functions(text):
    """{name: [body lines]} of every machine function of a MIR file."""
    result = {}
    for document in re.split(r'^---', text, flags=re.M):
        name = re.search(r'^name:\s*(\S+)', document, flags=re.M)
        body = re.search(r'^body:\s*\|\n(.*?)(?:^\.\.\.|\Z)', document, flags=re.M | re.S)
        if name and body:
            result[name.group(1)] = body.group(1).splitlines()
    return result


def opcode(line):
    """The opcode of an instruction line, or None for other lines."""
    text = line.strip()
    if not text or text.startswith(('bb.', 'liveins:', 'successors:', ';', '}')):
        return None
    if '=' in text.split('(')[0] and not text.startswith('BUNDLE'):
        text = text.split('=', 1)[1].strip()
    for word in text.split():
        word = word.rstrip(',')
        if re.fullmatch(r'[A-Z][A-Za-z0-9_]*', word):
            return word
    return None


def operation(name):
    """An opcode without its unit prefix and operand letters."""
    for prefix in ('FMA_and_ADD_',) + SLOT_PREFIXES:
        if name.startswith(prefix):
            name = name[len(prefix):]
            break
    return re.sub(r'_[RI]+$', '', name)


def is_slot(name):
    return name.startswith(SLOT_PREFIXES)


def is_read_ahead(line, name):
    return name in ('FMA_MOV_i32_R', 'ADD_MOV_i32_R') and line.strip().startswith('$rn =')


def check_function(name, input_lines, output_lines, errors):
    expected = collections.Counter()
    for line in input_lines:
        op = opcode(line)
        if op is None or op in NOPS:
            continue
        expected[operation(op)] += 2 if op.startswith('FMA_and_ADD_') else 1

    found = collections.Counter()
    read_ahead = 0
    clause = None
    for number, line in enumerate(output_lines, 1):
        indent = len(line) - len(line.lstrip())
        text = line.strip()
        if not text or text.startswith(('bb.', 'liveins:', 'successors:', ';')):
            continue
        where = '%s, body line %d' % (name, number)
        if indent <= 4:
            if text == '}':
                if clause is None:
                    errors.append('%s: a bundle closes that never opened' % where)
                    continue
                slots, wide, wide_nops = clause['slots'], clause['wide'], clause['wide_nops']
                if slots % 2 or slots > 16 or slots == 0:
                    errors.append('%s: a clause of %d slot instructions' % (where, slots))
                if wide_nops and not wide:
                    errors.append('%s: 64-bit NOPs in a clause that is not c64' % where)
                if wide and clause['narrow_nops']:
                    errors.append('%s: 32-bit NOPs in a c64 clause' % where)
                clause = None
                continue
            if not text.startswith('BUNDLE') or not text.endswith('{'):
                errors.append('%s: a top-level instruction that is not a clause bundle: %s' % (where, text))
                continue
            clause = {'slots': 0, 'wide': None, 'wide_nops': 0, 'narrow_nops': 0, 'first': True}
            continue
        op = opcode(line)
        if op is None:
            continue
        if clause is None:
            errors.append('%s: an instruction outside any bundle: %s' % (where, text))
            continue
        if clause['first']:
            clause['first'] = False
            header = re.match(r'CLAUSE_BEGIN\s+(-?\d+)', text)
            if not header:
                errors.append('%s: a bundle that does not start with CLAUSE_BEGIN' % where)
                clause['wide'] = False
            else:
                clause['wide'] = (int(header.group(1)) >> 35) & 0x1F == 15
            continue
        if is_slot(op):
            clause['slots'] += 1
        if op in NOPS:
            if op in WIDE_NOPS:
                clause['wide_nops'] += 1
            else:
                clause['narrow_nops'] += 1
            continue
        if op in PSEUDOS_WITHOUT_SLOT:
            continue
        read_ahead += is_read_ahead(line, op)
        found[operation(op)] += 1
    if clause is not None:
        errors.append('%s: a bundle that never closes' % name)
    # Moves the scheduler added are among those into the null register.
    added_moves = found['MOV_i32'] - expected['MOV_i32']
    if 0 < added_moves <= read_ahead:
        found['MOV_i32'] -= added_moves
    if found != expected:
        missing = expected - found
        extra = found - expected
        errors.append('%s: instructions differ from the input: missing %s, added %s' %
                      (name, dict(missing), dict(extra)))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        inputs = functions(f.read())
    with open(argv[2]) as f:
        outputs = functions(f.read())
    errors = []
    if set(inputs) != set(outputs):
        errors.append('functions differ: %s against %s' % (sorted(inputs), sorted(outputs)))
    for name in sorted(set(inputs) & set(outputs)):
        check_function(name, inputs[name], outputs[name], errors)
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

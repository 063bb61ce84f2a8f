#!/usr/bin/env python3
"""Generates the GPU intrinsic tables from the checked-in catalogue.

Writes the C++ table (identifiers in alphabetical name order, signature descriptors, memory classes and the builtin
table sorted bytewise), the OpenCL C header that declares every fixed-type intrinsic under its builtin name and,
when a third output is named, the TableGen records through which the back end's instruction patterns name the
intrinsics.
Fails, naming the fault, unless the catalogue holds exactly the expected set."""

import re
import sys

EXPECTED_TOTAL = 490
EXPECTED_CLASSES = {'readnone': 402, 'none': 16, 'readonly': 42, 'convergent': 9, 'argmemonly': 18,
                    'noduplicate': 3}
EXPECTED_GROUPS = {'integer': 33, 'math': 64, 'rounding': 31, 'system': 26, 'attribute': 98, 'fragment': 20,
                   'texture': 13, 'control': 3, 'legacy': 103, 'private': 99}
EXPECTED_EXCEPTIONS = 13
CLASS_ORDER = ['readnone', 'none', 'readonly', 'convergent', 'argmemonly', 'noduplicate']

# Descriptor codes; GpuIntrinsics.cpp decodes the same numbers.
VOID, INT, HALF, FLOAT, DOUBLE, METADATA, VECTOR, POINTER, STRUCT, OVERLOAD, VARARG = range(11)
KINDS = {'F': 0, 'I': 1, 'V': 2, 'T': 3}
OPENCL_SCALARS = {1: 'bool', 8: 'char', 16: 'short', 32: 'int', 64: 'long'}


class CatalogueError(Exception):
    pass


def split_top(text):
    """Splits at commas outside <>, {} and ()."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in '<{(':
            depth += 1
        elif c in '>})':
            depth -= 1
        elif c == ',' and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    last = text[start:].strip()
    if last:
        parts.append(last)
    return parts


class Signature:
    def __init__(self, text):
        m = re.fullmatch(r'(.+?) \((.*)\)', text)
        if not m:
            raise CatalogueError('bad signature: ' + text)
        self.overloads = {}
        self.fixed = True
        self.vararg = False
        params = split_top(m.group(2))
        if params and params[-1] == '...':
            self.vararg = True
            params = params[:-1]
        self.result = self.parse(m.group(1))
        self.params = [self.parse(p) for p in params]
        if sorted(self.overloads) != list(range(len(self.overloads))):
            raise CatalogueError('overload slots not consecutive: ' + text)

    def parse(self, t):
        t = t.strip()
        m = re.fullmatch(r'([FIVT])([12]?)', t)
        if m:
            index = int(m.group(2) or 0)
            kind = KINDS[m.group(1)]
            if self.overloads.setdefault(index, kind) != kind:
                raise CatalogueError('overload slot %d used with two kinds' % index)
            self.fixed = False
            return ('over', kind, index)
        if t.startswith('{') and t.endswith('}'):
            return ('struct', [self.parse(p) for p in split_top(t[1:-1])])
        if t.endswith('*'):
            m = re.fullmatch(r'(.+?)(?: addrspace\((\d+)\))?\*', t)
            return ('ptr', int(m.group(2) or 0), self.parse(m.group(1)))
        m = re.fullmatch(r'<(\d+) x (.+)>', t)
        if m:
            return ('vec', int(m.group(1)), self.parse(m.group(2)))
        m = re.fullmatch(r'i(\d+)', t)
        if m:
            return ('int', int(m.group(1)))
        if t in ('void', 'half', 'float', 'double', 'metadata'):
            return (t,)
        raise CatalogueError('unknown type: ' + t)

    def encode(self, t, out):
        tag = t[0]
        if tag == 'over':
            out += [OVERLOAD, t[1], t[2]]
        elif tag == 'struct':
            out += [STRUCT, len(t[1])]
            for m in t[1]:
                self.encode(m, out)
        elif tag == 'ptr':
            out += [POINTER, t[1]]
            self.encode(t[2], out)
        elif tag == 'vec':
            out += [VECTOR, t[1]]
            self.encode(t[2], out)
        elif tag == 'int':
            out += [INT, t[1]]
        else:
            out.append({'void': VOID, 'half': HALF, 'float': FLOAT, 'double': DOUBLE, 'metadata': METADATA}[tag])

    def codes(self):
        out = []
        for t in [self.result] + self.params:
            self.encode(t, out)
        if self.vararg:
            out.append(VARARG)
        return out

    def uses_metadata(self):
        return any(p == ('metadata',) for p in self.params)


def opencl_type(t):
    tag = t[0]
    if tag == 'int':
        return OPENCL_SCALARS[t[1]]
    if tag in ('void', 'half', 'float', 'double'):
        return tag
    if tag == 'vec':
        return opencl_type(t[2]) + str(t[1])
    if tag == 'ptr':
        spaces = {0: '', 1: '__global ', 2: '__constant ', 3: '__local ', 4: '__generic '}
        inner = opencl_type(t[2])
        if t[2][0] == 'ptr':
            return inner + ' ' + (spaces[t[1]] or '__private ') + '*'
        return spaces[t[1]] + inner + ' *'
    raise CatalogueError('no OpenCL C spelling for ' + repr(t))


def uses(t, name):
    """Whether the type is or contains the scalar type name."""
    return t[0] == name or any(isinstance(x, tuple) and uses(x, name) for x in t[1:])


def read_catalogue(path):
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            fields = [x.strip() for x in line.split('|')]
            if len(fields) != 5:
                raise CatalogueError('%s:%d: expected 5 fields' % (path, number))
            group, suffix, signature, klass, builtin = fields
            if group not in EXPECTED_GROUPS:
                raise CatalogueError('%s:%d: unknown group %s' % (path, number, group))
            if klass not in EXPECTED_CLASSES:
                raise CatalogueError('%s:%d: unknown memory class %s' % (path, number, klass))
            if not re.fullmatch(r'[a-z0-9][a-zA-Z0-9.]*[a-zA-Z0-9]', suffix):
                raise CatalogueError('%s:%d: bad suffix %s' % (path, number, suffix))
            rows.append(dict(group=group, suffix=suffix, sig=Signature(signature), klass=klass, builtin=builtin))
    return rows


def check(rows):
    def count(key):
        result = {}
        for r in rows:
            result[r[key]] = result.get(r[key], 0) + 1
        return result
    if len(rows) != EXPECTED_TOTAL:
        raise CatalogueError('%d intrinsics, expected %d' % (len(rows), EXPECTED_TOTAL))
    if len({r['suffix'] for r in rows}) != len(rows):
        raise CatalogueError('duplicate intrinsic names')
    if len({r['suffix'].replace('.', '_') for r in rows}) != len(rows):
        raise CatalogueError('two names share an identifier')
    if len({r['builtin'] for r in rows}) != len(rows):
        raise CatalogueError('duplicate builtin names')
    if count('klass') != EXPECTED_CLASSES:
        raise CatalogueError('memory classes %s, expected %s' % (count('klass'), EXPECTED_CLASSES))
    if count('group') != EXPECTED_GROUPS:
        raise CatalogueError('groups %s, expected %s' % (count('group'), EXPECTED_GROUPS))
    exceptions = [r for r in rows if r['builtin'] != '__builtin_sarvoth_' + r['suffix'].replace('.', '_')]
    if len(exceptions) != EXPECTED_EXCEPTIONS:
        raise CatalogueError('%d builtin exceptions, expected %d' % (len(exceptions), EXPECTED_EXCEPTIONS))


def c_string(s):
    return '"' + s + '"'


def write_table(rows, path):
    rows = sorted(rows, key=lambda r: ('llvm.sarvoth.' + r['suffix']).encode())
    codes, offsets = [], []
    for r in rows:
        offsets.append(len(codes))
        codes += r['sig'].codes()
    lines = ['// Generated from the GPU intrinsic catalogue; do not edit.', '']
    lines.append('#ifdef GPU_INTRINSIC')
    lines.append('// GPU_INTRINSIC(Enumerator, Suffix, DescriptorOffset, DescriptorLength, Overloads, Class, Builtin)')
    for i, r in enumerate(rows):
        length = (offsets[i + 1] if i + 1 < len(rows) else len(codes)) - offsets[i]
        lines.append('GPU_INTRINSIC(%s, %s, %d, %d, %d, %s, %s)' % (
            r['suffix'].replace('.', '_'), c_string(r['suffix']), offsets[i], length, len(r['sig'].overloads),
            r['klass'].capitalize(), c_string(r['builtin'])))
    lines.append('#undef GPU_INTRINSIC')
    lines.append('#endif')
    lines.append('')
    lines.append('#ifdef GPU_INTRINSIC_DESCRIPTORS')
    for start in range(0, len(codes), 24):
        lines.append(', '.join(str(c) for c in codes[start:start + 24]) + ',')
    lines.append('#undef GPU_INTRINSIC_DESCRIPTORS')
    lines.append('#endif')
    lines.append('')
    lines.append('#ifdef GPU_INTRINSIC_BUILTIN')
    lines.append('// GPU_INTRINSIC_BUILTIN(Builtin, Enumerator), sorted by builtin name bytewise')
    for r in sorted(rows, key=lambda r: r['builtin'].encode()):
        lines.append('GPU_INTRINSIC_BUILTIN(%s, %s)' % (c_string(r['builtin']), r['suffix'].replace('.', '_')))
    lines.append('#undef GPU_INTRINSIC_BUILTIN')
    lines.append('#endif')
    write_if_changed(path, '\n'.join(lines) + '\n')


def write_header(rows, path):
    lines = ['// Generated from the GPU intrinsic catalogue; do not edit.',
             '// Declarations of the fixed-type GPU intrinsics under their builtin names.',
             '#ifndef SARVOTH_INTRINSICS_H', '#define SARVOTH_INTRINSICS_H', '']
    skipped = []
    by_extension = {None: [], 'cl_khr_fp16': [], 'cl_khr_fp64': []}
    for r in sorted(rows, key=lambda r: r['builtin'].encode()):
        sig = r['sig']
        if not sig.fixed:
            continue
        if sig.uses_metadata():
            skipped.append(r['builtin'])
            continue
        params = ', '.join(opencl_type(p) for p in sig.params) or 'void'
        declaration = '%s %s(%s) __asm("llvm.sarvoth.%s");' % (opencl_type(sig.result), r['builtin'], params,
                                                                r['suffix'])
        types = [sig.result] + sig.params
        extension = ('cl_khr_fp16' if any(uses(t, 'half') for t in types) else
                     'cl_khr_fp64' if any(uses(t, 'double') for t in types) else None)
        by_extension[extension].append(declaration)
    lines += by_extension[None]
    for extension in ('cl_khr_fp16', 'cl_khr_fp64'):
        lines += ['', '#ifdef ' + extension, '#pragma OPENCL EXTENSION %s : enable' % extension]
        lines += by_extension[extension]
        lines.append('#endif')
    lines.append('')
    lines.append('// Not declared: their parameters are metadata, which OpenCL C cannot pass.')
    for name in skipped:
        lines.append('//   ' + name)
    lines += ['', '#endif', '']
    write_if_changed(path, '\n'.join(lines))


# TableGen spellings of the fixed element types and of the overloaded kinds.
TD_SCALARS = {'half': 'f16', 'float': 'f32', 'double': 'f64'}
TD_OVERLOADS = {0: 'llvm_anyfloat_ty', 1: 'llvm_anyint_ty', 2: 'llvm_anyvector_ty', 3: 'llvm_any_ty'}
# Memory classes as intrinsic properties: convergent calls read no memory either.
TD_PROPERTIES = {'readnone': ['IntrNoMem'], 'none': [], 'readonly': ['IntrReadMem'],
                 'argmemonly': ['IntrArgMemOnly'], 'convergent': ['IntrNoMem', 'IntrConvergent'],
                 'noduplicate': ['IntrNoDuplicate']}


def td_mvt(t):
    """The machine value type name of a fixed scalar or vector type."""
    tag = t[0]
    if tag == 'int':
        return 'i%d' % t[1]
    if tag in TD_SCALARS:
        return TD_SCALARS[tag]
    if tag == 'vec':
        return 'v%d%s' % (t[1], td_mvt(t[2]))
    raise CatalogueError('no machine value type for ' + repr(t))


def td_type(t, seen):
    """The TableGen type of one signature type. An overloaded slot is an "any" type where it first appears and
    LLVMMatchType of its position among the overloaded types after that; seen maps slots to positions."""
    tag = t[0]
    if tag == 'over':
        if t[2] in seen:
            return 'LLVMMatchType<%d>' % seen[t[2]]
        seen[t[2]] = len(seen)
        return TD_OVERLOADS[t[1]]
    if tag == 'metadata':
        return 'llvm_metadata_ty'
    if tag == 'ptr':
        return 'LLVMQualPointerType<%s, %d>' % (td_type(t[2], seen), t[1])
    return 'LLVMType<%s>' % td_mvt(t)


def write_tablegen(rows, path):
    lines = ['// Generated from the GPU intrinsic catalogue; do not edit.',
             '// The GPU intrinsics as TableGen intrinsic records, for the instruction patterns of the back end.',
             '', 'let TargetPrefix = "sarvoth" in {']
    for r in sorted(rows, key=lambda r: ('llvm.sarvoth.' + r['suffix']).encode()):
        sig, seen = r['sig'], {}
        result = sig.result
        results = [] if result == ('void',) else result[1] if result[0] == 'struct' else [result]
        result_types = [td_type(t, seen) for t in results]
        param_types = [td_type(t, seen) for t in sig.params]
        if sig.vararg:
            param_types.append('llvm_vararg_ty')
        lines.append('def int_sarvoth_%s : Intrinsic<[%s], [%s], [%s], "llvm.sarvoth.%s">;' % (
            r['suffix'].replace('.', '_'), ', '.join(result_types), ', '.join(param_types),
            ', '.join(TD_PROPERTIES[r['klass']]), r['suffix']))
    lines += ['}', '']
    write_if_changed(path, '\n'.join(lines))


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write('usage: gen_gpu_intrinsics.py <catalogue> <table.inc> <header.h> [<intrinsics.td>]\n')
        return 2
    try:
        rows = read_catalogue(argv[1])
        check(rows)
        write_table(rows, argv[2])
        write_header(rows, argv[3])
        if len(argv) == 5:
            write_tablegen(rows, argv[4])
    except CatalogueError as e:
        sys.stderr.write('gen_gpu_intrinsics: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

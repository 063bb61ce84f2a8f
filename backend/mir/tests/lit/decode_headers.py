"""Rewrites every "CLAUSE_BEGIN <word>" of a MIR file into the word's fields,
so that tests check header fields by name:

    CLAUSE_BEGIN ds=1 dwb=0x01 ef_nbb ncph nmi_ms

Fields are printed only when they differ from a new clause's header, in a
fixed order: ds, dwb, the flow and branch pair, td, ncph, osrb, nan_suppress,
inf_suppress, the flush-to-zero mode, the clause's and the next clause's
message indicator.
"""
import re
import sys

FLOW = ['eos:br_uncond', 'ef_nbb:br_pc', 'ef_nbb:br_uncond', 'ef_nbb', 'ef_bb:br_uncond', 'ef_bb',
        'ef_we:br_uncond', 'ef_we']
MESSAGES = {1: 'vl', 2: 'al', 3: 'tl', 4: 'vtl', 5: 'ml', 6: 'ms', 7: 'ma', 8: 'db', 9: 'bl', 10: 'tb',
            12: 'zst', 13: 'at', 14: 'jm', 15: 'c64', 16: 'cp'}
FTZ = ['', 'ftz_dx11', 'ftz_hsa', 'ftz_au']


def field(word, low, width):
    return (word >> low) & ((1 << width) - 1)


def decode(word):
    out = ['ds=%d' % field(word, 32, 3), 'dwb=0x%02x' % field(word, 24, 8), FLOW[field(word, 11, 3)]]
    for name, bit in (('td', 15), ('ncph', 16), ('osrb', 17), ('nan_suppress', 8), ('inf_suppress', 7)):
        if field(word, bit, 1):
            out.append(name)
    if field(word, 5, 2):
        out.append(FTZ[field(word, 5, 2)])
    mi = field(word, 35, 5)
    if mi:
        out.append('mi_' + MESSAGES.get(mi, str(mi)) if mi != 15 else 'c64')
    nmi = field(word, 40, 5)
    if nmi:
        out.append('nmi_' + MESSAGES.get(nmi, str(nmi)) if nmi != 15 else 'nc64')
    return ' '.join(out)


def main():
    text = open(sys.argv[1]).read() if len(sys.argv) > 1 else sys.stdin.read()
    sys.stdout.write(re.sub(r'CLAUSE_BEGIN (-?\d+)', lambda m: 'CLAUSE_BEGIN ' + decode(int(m.group(1)) & (2**64 - 1)),
                            text))


if __name__ == '__main__':
    main()

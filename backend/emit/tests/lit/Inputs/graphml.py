# Parses each GraphML file given as XML and prints, per file, its root and the
# texts of its node labels and the ids of its edges, so that FileCheck can read
# what an XML reader sees.
import sys
import xml.etree.ElementTree as ET

GRAPHML = '{http://graphml.graphdrawing.org/xmlns}'
YED = '{http://www.yworks.com/xml/graphml}'

for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    tag = root.tag[len(GRAPHML):] if root.tag.startswith(GRAPHML) else root.tag
    print('file', path.rsplit('.', 1)[-1], 'root', tag)
    for node in root.iter(GRAPHML + 'node'):
        label = node.find('./' + GRAPHML + 'data/' + YED + 'ShapeNode/' + YED + 'NodeLabel')
        print('node', node.get('id'), 'label', label.text if label is not None else '-')
    for edge in root.iter(GRAPHML + 'edge'):
        print('edge', edge.get('id'), edge.get('source'), '->', edge.get('target'))

# Inside Blender: imports a player's export and holds what Blender made to
# what the file's parts are: per mesh as many shape keys as the part has
# frames (the basis and one a frame after the first), named by
# mesh.extras.targetNames; an action per animation.cfg row, by its name; a
# tag as an empty of the node's unique name.
#   blender -b --factory-startup --python gltf_blender.py -- GLB ROWS...
import json
import struct
import sys

import bpy
import numpy

# Blender 3.4's importer still names numpy.bool (gone in numpy 1.24).
numpy.bool = bool

argv = sys.argv[sys.argv.index("--") + 1:]
glb, rows = argv[0], argv[1:]
with open(glb, "rb") as f:
    data = f.read()
length = struct.unpack_from("<I", data, 12)[0]
doc = json.loads(data[20:20 + length])

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=glb)
faults = []
meshes = [o for o in bpy.data.objects if o.type == "MESH"]
for mesh in doc["meshes"]:
    names = mesh.get("extras", {}).get("targetNames")
    if not names:
        continue
    keyed = [o for o in meshes if o.data.shape_keys and [k.name for k in o.data.shape_keys.key_blocks[1:]] == names]
    if not keyed:
        faults.append("no Blender mesh has the %d shape keys of %s" % (len(names), mesh["name"]))
# Shape keys: one per frame.
for node in doc["nodes"]:
    md3 = node.get("extras", {}).get("md3")
    if not md3:
        continue
    frames = len(md3["frames"])
    label = node["name"]
    ours = [o for o in meshes if o.data.shape_keys and (o.name.startswith(label) or (o.parent and o.parent.name.startswith(label)))]
    for o in ours:
        if frames > 1 and len(o.data.shape_keys.key_blocks) != frames:
            faults.append("%s: %d shape keys for %d frames" % (o.name, len(o.data.shape_keys.key_blocks), frames))
actions = [a.name for a in bpy.data.actions]
tracks = {t.name for o in bpy.data.objects if o.animation_data for t in o.animation_data.nla_tracks}
for row in rows:
    if not any(a == row or a.startswith(row + "_") for a in actions) and row not in tracks:
        faults.append("no action for the animation %s" % row)
empties = {o.name for o in bpy.data.objects if o.type == "EMPTY"}
for node in doc["nodes"]:
    if "tag" in node.get("extras", {}) and node["name"] not in empties:
        faults.append("no empty named %s" % node["name"])
print("BLENDER: %d meshes, %d actions, %d empties" % (len(meshes), len(actions), len(empties)))
for f in faults:
    print("BLENDER FAULT: " + f)
sys.exit(1 if faults else 0)

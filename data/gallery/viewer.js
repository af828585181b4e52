// One model's or player's page: its .glb played as the game plays it. A
// player's legs and torso clips run at once (each drives its own part and
// the tags on it, so the torso rides the legs' tag_torso and the head the
// torso's tag_head); skin sets are KHR_materials_variants, which three.js
// leaves in userData, so they are applied here.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const data = JSON.parse(document.getElementById('data').textContent);
const $ = (id) => document.getElementById(id);
const status = $('status');

function listFindings() {
  const list = $('findings');
  if (!data.findings.length) list.append(Object.assign(document.createElement('li'), { textContent: 'No findings.' }));
  for (const f of data.findings) {
    const li = document.createElement('li');
    li.className = f.severity;
    li.textContent = `${f.severity} ${f.code}: ${f.message}` + (f.file !== data.name ? ` (${f.file})` : '');
    list.append(li);
  }
  $('facts').textContent = `${data.pack || 'loose file'}; ${data.triangles} triangles, ${data.frames} frames; ` +
    `${data.errors} errors, ${data.warnings} warnings`;
}
listFindings();

const canvas = $('canvas');
const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x39414a);
scene.add(new THREE.HemisphereLight(0xffffff, 0x444444, 2.0));
const sun = new THREE.DirectionalLight(0xffffff, 1.5);
sun.position.set(1, 2, 3);
scene.add(sun);
const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10000);
const controls = new OrbitControls(camera, canvas);

function resize() {
  const { clientWidth: w, clientHeight: h } = canvas;
  if (canvas.width !== Math.floor(w * renderer.getPixelRatio()) || canvas.height !== Math.floor(h * renderer.getPixelRatio())) {
    renderer.setSize(w, h, false);
    camera.aspect = w / Math.max(1, h);
    camera.updateProjectionMatrix();
  }
}

const state = { last: performance.now(), mixer: null, actions: [], playing: true, fps: 15, frames: 1, clips: [], rows: [] };

function frame() {
  requestAnimationFrame(frame);
  resize();
  const now = performance.now();
  const dt = Math.min(0.25, (now - state.last) / 1000);
  state.last = now;
  if (state.mixer && state.playing) {
    state.mixer.update(dt);
    showFrame();
  }
  controls.update();
  renderer.render(scene, camera);
}

// The frame shown: of the first clip playing (the legs').
function showFrame() {
  const main = state.actions[0];
  if (!main) return;
  const f = Math.min(state.frames - 1, Math.round(main.time * state.fps));
  $('frame').value = String(f);
  $('frameText').textContent = `${f + 1} / ${state.frames}`;
}

function rowOf(clip) {
  return state.rows[state.clips.indexOf(clip)] || {};
}

function startClips(names) {
  const wanted = [...new Set(names)].map((n) => state.clips.find((c) => c.name === n)).filter(Boolean);
  const keep = state.playing;
  state.mixer.stopAllAction();
  state.actions = wanted.map((clip) => {
    const action = state.mixer.clipAction(clip);
    const row = rowOf(clip);
    // A row that states no looping frames plays once and holds its end.
    if (row.loopFrames === 0) {
      action.setLoop(THREE.LoopOnce, 1);
      action.clampWhenFinished = true;
    } else {
      action.setLoop(THREE.LoopRepeat, Infinity);
    }
    action.reset().play();
    return action;
  });
  const first = wanted[0] ? rowOf(wanted[0]) : {};
  state.fps = first.fps || 15;
  state.frames = first.frames || Math.max(1, Math.round((wanted[0]?.duration || 0) * state.fps) + 1);
  $('frame').max = String(state.frames - 1);
  state.mixer.update(0);
  state.playing = keep;
  showFrame();
}

function chosenClips() {
  const legs = $('legs').value, torso = $('torso').value;
  // A BOTH_ row moves the whole player: it plays alone.
  if (!data.player) return [legs];
  if (legs.startsWith('BOTH_')) return [legs];
  if (torso.startsWith('BOTH_')) return [torso];
  return [legs, torso];
}

function fill(select, names, preferred) {
  select.replaceChildren(...names.map((n) => Object.assign(document.createElement('option'), { value: n, textContent: n })));
  const pick = preferred.find((p) => names.includes(p));
  if (pick) select.value = pick;
}

function setupAnimations(gltf) {
  state.mixer = new THREE.AnimationMixer(gltf.scene);
  state.clips = gltf.animations;
  state.rows = (gltf.parser.json.animations || []).map((a) => a.extras || {});
  const names = state.clips.map((c) => c.name);
  if (!names.length) {
    $('controls').querySelectorAll('select, button, input[type=range]').forEach((e) => (e.disabled = true));
    $('torsoRow').hidden = true;
    $('legsLabel').textContent = 'Animation';
    return;
  }
  if (data.player) {
    fill($('legs'), names.filter((n) => !n.startsWith('TORSO_')), ['LEGS_IDLE']);
    fill($('torso'), names.filter((n) => !n.startsWith('LEGS_')), ['TORSO_STAND']);
  } else {
    $('legsLabel').textContent = 'Animation';
    $('torsoRow').hidden = true;
    fill($('legs'), names, []);
  }
  for (const id of ['legs', 'torso']) $(id).addEventListener('change', () => startClips(chosenClips()));
  startClips(chosenClips());
}

function setupControls() {
  $('play').addEventListener('click', () => {
    state.playing = !state.playing;
    $('play').textContent = state.playing ? 'Pause' : 'Play';
    state.last = performance.now();
  });
  $('frame').addEventListener('input', () => {
    state.playing = false;
    $('play').textContent = 'Play';
    const t = Number($('frame').value) / state.fps;
    for (const a of state.actions) {
      a.paused = false;
      a.enabled = true;
      a.time = Math.min(t, a.getClip().duration);
    }
    state.mixer.update(0);
    showFrame();
  });
}

function setupSkins(gltf) {
  const variants = gltf.parser.json.extensions?.KHR_materials_variants?.variants || [];
  const select = $('skin');
  if (!variants.length) {
    fill(select, ['(as modelled)'], []);
    select.disabled = true;
    return;
  }
  fill(select, variants.map((v) => v.name), []);
  const meshes = [];
  gltf.scene.traverse((o) => {
    const ext = o.userData?.gltfExtensions?.KHR_materials_variants;
    if (o.isMesh && ext) {
      o.userData.modelled = o.material;
      meshes.push([o, ext.mappings || []]);
    }
  });
  select.addEventListener('change', async () => {
    const index = variants.findIndex((v) => v.name === select.value);
    await Promise.all(meshes.map(async ([mesh, mappings]) => {
      const mapping = mappings.find((m) => (m.variants || []).includes(index));
      if (!mapping) {
        mesh.material = mesh.userData.modelled;
        return;
      }
      mesh.material = await gltf.parser.getDependency('material', mapping.material);
      gltf.parser.assignFinalMaterial(mesh);
    }));
    document.body.dataset.skin = select.value;
  });
}

function setupTags(gltf, size) {
  const helpers = [];
  gltf.scene.traverse((o) => {
    if (typeof o.userData?.tag === 'string') {
      const axes = new THREE.AxesHelper(size);
      axes.visible = false;
      axes.name = `axes of ${o.userData.tag}`;
      o.add(axes);
      helpers.push(axes);
    }
  });
  $('tags').disabled = !helpers.length;
  $('tags').addEventListener('change', () => helpers.forEach((h) => (h.visible = $('tags').checked)));
}

function frameCamera(object) {
  const box = new THREE.Box3().setFromObject(object);
  const size = box.getSize(new THREE.Vector3()).length() || 1;
  const centre = box.getCenter(new THREE.Vector3());
  controls.target.copy(centre);
  camera.position.copy(centre).add(new THREE.Vector3(0.6, 0.35, 1).normalize().multiplyScalar(size * 0.95));
  camera.near = size / 100;
  camera.far = size * 100;
  camera.updateProjectionMatrix();
  controls.update();
  return size;
}

setupControls();
requestAnimationFrame(frame);
if (!data.glb) {
  status.textContent = `No .glb: ${data.error}`;
  document.body.dataset.ready = 'failed';
} else {
  new GLTFLoader().load(data.glb, (gltf) => {
    scene.add(gltf.scene);
    setupAnimations(gltf);
    const size = frameCamera(gltf.scene);
    setupSkins(gltf);
    setupTags(gltf, size / 8);
    status.textContent = '';
    document.body.dataset.ready = 'yes';
  }, undefined, (error) => {
    status.textContent = `Cannot load ${data.glb}: ${error.message || error}`;
    document.body.dataset.ready = 'failed';
  });
}

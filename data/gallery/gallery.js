// The index: a card per player and model, filtered by the search box.
const items = JSON.parse(document.getElementById('data').textContent);
const grid = document.getElementById('grid');
const search = document.getElementById('search');
const count = document.getElementById('count');

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

const cards = items.map((item) => {
  const card = element('a', 'card');
  card.href = item.page;
  card.dataset.name = item.name.toLowerCase();
  if (item.thumb) {
    const img = element('img');
    img.src = item.thumb;
    img.alt = item.name;
    img.loading = 'lazy';
    card.append(img);
  } else {
    card.append(element('div', 'nothumb', 'no picture'));
  }
  card.append(element('div', 'name', item.name));
  const kind = element('div', 'meta');
  if (item.player) kind.append(element('span', 'player', 'player '));
  kind.append(document.createTextNode(item.pack || 'loose file'));
  card.append(kind);
  card.append(element('div', 'meta', `${item.triangles} triangles, ${item.frames} frames`));
  const verdict = element('div', 'meta');
  verdict.append(element('span', item.errors ? 'bad' : '', `${item.errors} errors`));
  verdict.append(document.createTextNode(', '));
  verdict.append(element('span', item.warnings ? 'warn' : '', `${item.warnings} warnings`));
  card.append(verdict);
  grid.append(card);
  return card;
});

function filter() {
  const words = search.value.toLowerCase().split(/\s+/).filter(Boolean);
  let shown = 0;
  for (const card of cards) {
    const match = words.every((w) => card.dataset.name.includes(w));
    card.hidden = !match;
    if (match) ++shown;
  }
  count.textContent = `${shown} of ${cards.length}`;
}
search.addEventListener('input', filter);
filter();
document.body.dataset.ready = 'yes';

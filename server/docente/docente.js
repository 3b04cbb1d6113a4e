'use strict';
// The teacher's home: the tests of the folder, the one running, a new one prepared and started.
(function () {
  const $ = id => document.getElementById(id);

  function elemento(tipo, testo) {
    const e = document.createElement(tipo);
    if (testo !== undefined) e.textContent = testo; // never innerHTML: names come from files
    return e;
  }

  function esito(testo, errore) {
    const e = $('esito');
    e.textContent = testo;
    e.className = errore ? 'errore' : 'fatto';
  }

  // Every order is a POST with the page's own header, so that no other site can send it.
  async function ordine(azione, corpo) {
    const r = await fetch(azione, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'X-Quadrivo-Azione': azione},
      body: JSON.stringify(corpo || {})
    });
    let j = {};
    try { j = await r.json(); } catch (e) { j = {errore: 'risposta non valida (' + r.status + ')'}; }
    return j;
  }

  function base64(buffer) {
    const byte = new Uint8Array(buffer);
    let s = '';
    for (let i = 0; i < byte.length; i += 32768)
      s += String.fromCharCode.apply(null, byte.subarray(i, i + 32768));
    return btoa(s);
  }

  async function carica(file, media) {
    const j = await ordine('carica', {nome: file.name, media: media,
                                      contenuto: base64(await file.arrayBuffer())});
    esito(j.messaggio || j.errore, !!j.errore);
    return !j.errore;
  }

  async function aggiorna() {
    const r = await fetch('verifiche', {cache: 'no-store'});
    const d = await r.json();
    $('cartella').textContent = d.cartella;
    const corpo = $('verifiche').tBodies[0];
    corpo.replaceChildren();
    for (const v of d.verifiche) {
      const tr = elemento('tr');
      tr.dataset.file = v.file;
      tr.appendChild(elemento('td', v.file + (v.in_corso ? ' (in corso)' : '')));
      tr.appendChild(elemento('td', v.questionario + (v.titolo ? ' – ' + v.titolo : '')));
      tr.appendChild(elemento('td', v.data));
      tr.appendChild(elemento('td', String(v.consegne)));
      const apri = elemento('a', 'Apri');
      apri.href = 'verifica/' + encodeURIComponent(v.file) + '/';
      const td = elemento('td');
      td.appendChild(apri);
      tr.appendChild(td);
      corpo.appendChild(tr);
    }
    $('nessuna-verifica').hidden = d.verifiche.length > 0;
    const scelta = $('banca').value;
    $('banca').replaceChildren(...d.banche.map(b => elemento('option', b)));
    if (d.banche.includes(scelta)) $('banca').value = scelta;
    $('sezione-in-corso').hidden = !d.in_corso;
    if (d.in_corso) {
      $('server-in-corso').textContent = d.in_corso.server;
      $('apri-in-corso').href = 'verifica/' + encodeURIComponent(d.in_corso.file) + '/';
    }
    document.body.dataset.pronta = '1';
  }

  async function controlla() {
    const j = await ordine('esamina', {banca: $('banca').value});
    if (j.errore) { esito(j.errore, true); return; }
    $('rapporto').textContent = j.rapporto;
    $('campi-password').disabled = !j.banca;
    esito(j.errori ? 'Il file ha errori: correggili prima di avviare.'
                   : j.domande + (j.domande === 1 ? ' domanda pronta.' : ' domande pronte.'), j.errori);
  }

  async function avvia() {
    const password = [0, 1, 2].map(i => $('pwd-' + i).value);
    const conferme = [0, 1, 2].map(i => $('conferma-' + i).value);
    const j = await ordine('avvia', {
      banca: $('banca').value, password: password, conferme: conferme,
      minuti: $('minuti').value, elenco: $('elenco').value,
      massimo: $('massimo').value, minimo: $('minimo').value, passo: $('passo').value
    });
    // The passwords do not stay in the page.
    for (const i of [0, 1, 2]) { $('pwd-' + i).value = ''; $('conferma-' + i).value = ''; }
    esito(j.messaggio || j.errore, !!j.errore);
    await aggiorna();
  }

  $('controlla').addEventListener('click', controlla);
  $('avvia').addEventListener('click', avvia);
  $('ferma').addEventListener('click', async () => {
    const j = await ordine('ferma');
    esito(j.messaggio || j.errore, !!j.errore);
    await aggiorna();
  });
  $('carica-banca').addEventListener('change', async e => {
    const f = e.target.files[0];
    if (!f) return;
    if (await carica(f, false)) {
      await aggiorna();
      $('banca').value = f.name;
      await controlla();
    }
  });
  $('carica-media').addEventListener('change', async e => {
    let n = 0;
    for (const f of e.target.files) if (await carica(f, true)) ++n;
    if (n > 1) esito(n + ' file caricati nella cartella delle immagini.', false);
  });
  $('carica-elenco').addEventListener('change', async e => {
    const f = e.target.files[0];
    if (f) $('elenco').value = await f.text();
  });
  aggiorna();
  setInterval(aggiorna, 5000);
})();

'use strict';
// The teacher's actions on one test, added to the live page: downloads, names attributed to
// the list, rescue files, the class list.
(function () {
  const $ = id => document.getElementById(id);

  function elemento(tipo, testo, attributi) {
    const e = document.createElement(tipo);
    if (testo !== undefined) e.textContent = testo;
    for (const [k, v] of Object.entries(attributi || {})) e.setAttribute(k, v);
    return e;
  }

  function esito(testo, errore) {
    const e = $('esito-azione');
    e.textContent = testo;
    e.className = errore ? 'errore' : 'fatto';
  }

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

  const sezione = elemento('section', undefined, {id: 'azioni'});
  sezione.innerHTML = `
    <p><a id="tutte" href="../../">← Tutte le verifiche</a></p>
    <p id="esito-azione" role="status"></p>
    <h2>Scarica</h2>
    <p class="scaricamenti">
      Risultati: <a id="scarica-risultati" href="risultati.csv">CSV</a><a id="scarica-risultati-excel" href="risultati.csv?excel=1">Excel</a>
      Classe: <a id="scarica-classe" href="classe.csv">CSV</a><a id="scarica-classe-excel" href="classe.csv?excel=1">Excel</a>
      Per domanda: <a id="scarica-domande" href="domande.csv">CSV</a><a id="scarica-domande-excel" href="domande.csv?excel=1">Excel</a>
      <a id="scarica-copia" href="copia.sqlite">Copia del file dei risultati</a>
    </p>
    <h2>Nome digitato male</h2>
    <p><label>Nome digitato <select id="digitato"></select></label>
       <label>è lo studente <select id="studente"></select></label>
       <button type="button" id="attribuisci">Attribuisci</button></p>
    <ul id="attribuiti"></ul>
    <h2>File di recupero (.esito)</h2>
    <div id="rilascio">Trascina qui i file .esito, oppure <input type="file" id="file-esito" multiple accept=".esito"></div>
    <p id="chiedi-password" hidden><label>Password di consegna di questa verifica
       <input type="password" id="password-consegna" autocomplete="off"></label>
       <button type="button" id="riprova">Importa di nuovo</button></p>
    <h2>Elenco della classe</h2>
    <p><textarea id="testo-elenco" rows="4" cols="40" placeholder="Uno studente per riga"></textarea>
       <button type="button" id="salva-elenco">Salva elenco</button></p>`;
  // A file's name in the page title, and the section at the top of the live page.
  document.querySelector('main').prepend(sezione);

  let ultimi = null;
  let suggeriti = new Map();

  // The listed name nearest to the one typed, chosen first.
  function suggerisci() {
    const s = suggeriti.get($('digitato').value);
    if (s) $('studente').value = s;
  }
  let inAttesa = [];

  async function dati() {
    const r = await fetch('dati', {cache: 'no-store'});
    if (!r.ok) return;
    const d = await r.json();
    const chiave = JSON.stringify([d.fuori_elenco, d.studenti]);
    if (chiave === ultimi) return;
    ultimi = chiave;
    const fuori = (d.fuori_elenco || []).map(f => f.nome);
    suggeriti = new Map((d.fuori_elenco || []).map(f => [f.nome, f.suggerito]));
    const studenti = (d.studenti || []).map(s => s.nome);
    $('digitato').replaceChildren(...fuori.map(n => elemento('option', n)));
    $('studente').replaceChildren(...studenti.map(n => elemento('option', n)));
    $('attribuisci').disabled = fuori.length === 0 || studenti.length === 0;
    suggerisci();
    const lista = $('attribuiti');
    lista.replaceChildren();
    for (const s of d.studenti || []) {
      if (!s.digitato) continue;
      const li = elemento('li', s.digitato + ' → ' + s.nome + ' ');
      const annulla = elemento('button', 'Annulla', {type: 'button'});
      annulla.dataset.digitato = s.digitato;
      annulla.addEventListener('click', () => assegna(s.digitato, ''));
      li.appendChild(annulla);
      lista.appendChild(li);
    }
    if (!$('testo-elenco').value && studenti.length)
      $('testo-elenco').value = studenti.join('\n') + '\n';
    document.body.dataset.azioni = '1';
  }

  async function assegna(digitato, studente) {
    const j = await ordine('assegna', {digitato: digitato, studente: studente});
    esito(j.messaggio || j.errore, !!j.errore);
    ultimi = null;
    await dati();
  }

  async function importa(files) {
    const password = $('password-consegna').value;
    const righe = [];
    let errori = false;
    const resto = [];
    for (const f of files) {
      if (f.size > 60000) { righe.push(f.name + ': file troppo grande per un risultato'); errori = true; continue; }
      const j = await ordine('importa', {nome: f.name, data: f.lastModified, password: password,
                                         contenuto: base64(await f.arrayBuffer())});
      if (j.serve_password) { resto.push(f); $('chiedi-password').hidden = false; }
      righe.push(j.messaggio || j.errore);
      if (j.errore) errori = true;
    }
    inAttesa = resto;
    $('password-consegna').value = '';
    esito(righe.join(' · '), errori);
    ultimi = null;
    await dati();
  }

  $('digitato').addEventListener('change', suggerisci);
  $('attribuisci').addEventListener('click', () => assegna($('digitato').value, $('studente').value));
  $('file-esito').addEventListener('change', e => importa(Array.from(e.target.files)));
  $('riprova').addEventListener('click', () => importa(inAttesa));
  const rilascio = $('rilascio');
  rilascio.addEventListener('dragover', e => { e.preventDefault(); rilascio.classList.add('sopra'); });
  rilascio.addEventListener('dragleave', () => rilascio.classList.remove('sopra'));
  rilascio.addEventListener('drop', e => {
    e.preventDefault();
    rilascio.classList.remove('sopra');
    importa(Array.from(e.dataTransfer.files));
  });
  $('salva-elenco').addEventListener('click', async () => {
    const j = await ordine('elenco', {testo: $('testo-elenco').value});
    esito(j.messaggio || j.errore, !!j.errore);
    ultimi = null;
    await dati();
  });
  dati();
  setInterval(dati, 4000);
})();

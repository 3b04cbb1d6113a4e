'use strict';
// Read-only view of the class, refreshed every few seconds without reloading the page.
(function () {
  const intervalloMs = 3000;
  // Every request is relative: served from /TOKEN/, the page's requests carry the token.
  const svgNs = 'http://www.w3.org/2000/svg';

  function elemento(tipo, classe, testo) {
    const e = document.createElement(tipo);
    if (classe) e.className = classe;
    if (testo !== undefined) e.textContent = testo; // never innerHTML: names are the students'
    return e;
  }

  function percento(x) { return Math.round(x * 100) + '%'; }
  function decimale(x) { return x.toFixed(2).replace('.', ','); }

  function quanti(n, uno, molti) { return n + ' ' + (n === 1 ? uno : molti); }

  // The orders for one PC: time added or its test ended, answered by the next status.
  async function ordinePc(azione, percorso, corpo)
  {
      try {
          await fetch(percorso, {method : 'POST', cache : 'no-store',
                                 headers : {'X-Quadrivo-Azione' : azione,
                                            'Content-Type' : 'application/json'},
                                 body : JSON.stringify(corpo)});
      } catch (e) { /* the next refresh shows whether it took */
      }
      aggiorna(false);
  }

  function aggiungiMinuti(s, minuti)
  {
      if (!(minuti >= 1 && minuti <= 240)) {
          window.alert('Scrivi un numero intero di minuti da 1 a 240.');
          return;
      }
      ordinePc('tempo', 'tempo', {pc : s.id, minuti : minuti});
  }

  function terminaPc(s)
  {
      if (!window.confirm('Terminare il test di ' + s.nome + '? Sul suo PC il tempo risulterà ' +
                          'scaduto, come al limite di tempo.'))
          return;
      ordinePc('termina-pc', 'termina-pc', {pc : s.id});
  }

  // The buttons of a row whose PC is still in its test.
  function azioni(s)
  {
      const td = elemento('td', 'azioni');
      if (!ordiniPc || !s.id || !s.in_corso || s.terminata) return td;
      for (const minuti of [5, 10]) {
          const b = elemento('button', 'piu', '+' + minuti + ' min');
          b.type = 'button';
          b.addEventListener('click', () => aggiungiMinuti(s, minuti));
          td.appendChild(b);
      }
      const campo = elemento('input', 'minuti');
      campo.type = 'number';
      campo.min = 1;
      campo.max = 240;
      campo.placeholder = 'min';
      campo.setAttribute('aria-label', 'Minuti in più per ' + s.nome);
      const altri = elemento('button', 'altri', 'Aggiungi');
      altri.type = 'button';
      altri.addEventListener('click', () => aggiungiMinuti(s, Number(campo.value)));
      campo.addEventListener('keydown', e => { if (e.key === 'Enter') altri.click(); });
      td.append(campo, altri);
      const fine = elemento('button', 'termina-pc', 'Termina');
      fine.type = 'button';
      fine.addEventListener('click', () => terminaPc(s));
      td.appendChild(fine);
      return td;
  }

  let ordiniPc = false;

  function rigaStudente(s) {
      const stato = s.stato || 'consegnato';
      const tr = elemento('tr', stato.replace(/ \(.*\)$/, '').replaceAll(' ', '-'));
      tr.dataset.nome = s.nome;
      tr.dataset.stato = stato;
      const nome = elemento('td', 'nome', s.nome);
      if (s.digitato) nome.appendChild(elemento('span', 'digitato', ' (digitato: ' + s.digitato + ')'));
      tr.appendChild(nome);
      tr.appendChild(elemento('td', 'stato', stato));
      tr.appendChild(elemento('td', 'domanda', s.domanda || ''));
      tr.appendChild(elemento('td', 'numero tempo', s.tempo || ''));
      tr.appendChild(elemento('td', 'uscite', s.uscite || ''));
      tr.appendChild(elemento('td', 'numero voto', s.voto || ''));
      const punteggio = elemento('td', 'numero', s.punteggio || '');
      // Regraded: what was delivered stays beside the score.
      if (s.rettificato) {
        tr.classList.add('rettificato');
        punteggio.appendChild(elemento('span', 'originale', ' (consegnato ' + s.punteggio_originale + ')'));
      }
      tr.appendChild(punteggio);
      tr.appendChild(elemento('td', '', (s.ora || '') + (s.importato ? ' (importato)' : '')));
      tr.appendChild(elemento('td', 'verifica', s.da_verificare || ''));
      if (s.da_verificare) tr.classList.add('da-verificare');
      tr.appendChild(elemento('td', 'extra', [s.extra, s.terminata].filter(x => x).join('; ')));
      tr.appendChild(azioni(s));
      if (s.id) tr.dataset.pc = s.id;
      return tr;
  }

  // Each PC's status joins the row of its name (of the student it was attributed to, when the
  // name typed on it was); a delivered result keeps its own state and mark. PCs that match no
  // row get one of their own.
  function conPc(righe, pcVisti, alias)
  {
      const pc = pcVisti.map(p => alias[p.chiave] ? Object.assign({}, p, {chiave: alias[p.chiave]}) : p);
      const perChiave = new Map();
      for (const p of pc) {
          const prima = perChiave.get(p.chiave);
          if (!prima || p.visto < prima.visto) perChiave.set(p.chiave, p);
      }
      const usati = new Set();
      const unite = righe.map(r => {
          const p = perChiave.get(r.chiave);
          if (!p) return r;
          usati.add(r.chiave);
          const u = Object.assign({}, r);
          if ((r.stato || 'consegnato') !== 'consegnato') {
              u.stato = p.stato;
              u.domanda = p.domanda;
              u.tempo = p.tempo;
              u.id = p.id;
              u.in_corso = p.in_corso;
          }
          u.extra = p.extra;
          u.terminata = p.terminata;
          if (!u.uscite) u.uscite = p.uscite;
          return u;
      });
      for (const p of pc)
          if (!usati.has(p.chiave) && perChiave.get(p.chiave) === p) {
              usati.add(p.chiave);
              unite.push(p);
          }
      return unite;
  }

  function mostraFine(d)
  {
      document.getElementById('sezione-rettifica').hidden = !d.rettifica;
      const blocco = document.getElementById('fine-per-tutti');
      blocco.hidden = !d.termina;
      const pulsante = document.getElementById('termina');
      pulsante.disabled = !!d.fine;
      document.getElementById('fine-registrata').textContent =
          d.fine ? 'Test terminato per tutti alle ' + d.fine.alle + ' (' + d.fine.da + ')' : '';
  }

  async function terminaPerTutti()
  {
      if (!window.confirm('Terminare il test per tutti? Ogni studente che non ha ancora finito ' +
                          'si troverà con il tempo scaduto.'))
          return;
      const intestazioni = {'X-Quadrivo-Azione' : 'fine'};
      try {
          await fetch('fine', {method : 'POST', headers : intestazioni, cache : 'no-store'});
      } catch (e) { /* the next refresh shows whether it took */
      }
  }

  function mostraClasse(d) {
    const corpo = document.querySelector('#classe tbody');
    ordiniPc = !!d.ordini_pc;
    // Not while the teacher types an amount: the refresh would wipe it.
    if (corpo.contains(document.activeElement) && document.activeElement.tagName === 'INPUT')
      return;
    const righe = conPc(d.studenti || d.esiti || [], d.pc || [], d.alias || {});
    corpo.replaceChildren(...righe.map(rigaStudente));
    if (d.studenti) {
      const fatti = d.studenti.filter(s => s.stato === 'consegnato').length;
      document.getElementById('titolo-classe').textContent = 'Classe: ' +
        quanti(fatti, 'consegna', 'consegne') + ' su ' + quanti(d.studenti.length, 'studente', 'studenti');
    } else {
      document.getElementById('titolo-classe').textContent = 'Consegne: ' + d.consegne;
    }
    const fuori = document.getElementById('fuori-elenco');
    const elencoFuori = d.fuori_elenco || [];
    fuori.hidden = elencoFuori.length === 0;
    fuori.querySelector('ul').replaceChildren(...elencoFuori.map(f => elemento('li', '',
      f.nome + ' — voto ' + f.voto + ' alle ' + f.ora + (f.suggerito ? ' — forse: ' + f.suggerito : '') +
      (f.da_verificare ? ' — da verificare: ' + f.da_verificare : ''))));
    const aperti = document.getElementById('aperti');
    aperti.hidden = d.aperti.length === 0;
    aperti.querySelector('ul').replaceChildren(...d.aperti.map(a => elemento('li', '',
      'da ' + a.indirizzo + ' dalle ' + a.dalle)));
  }

  function mostraIstogramma(conteggi) {
    const svg = document.getElementById('istogramma');
    const massimo = Math.max(1, ...conteggi);
    const figli = [];
    const base = 190, alto = 170, largo = 38, sinistra = 16;
    const linea = document.createElementNS(svgNs, 'line');
    linea.setAttribute('x1', sinistra); linea.setAttribute('x2', sinistra + 10 * largo);
    linea.setAttribute('y1', base); linea.setAttribute('y2', base);
    figli.push(linea);
    conteggi.forEach((n, i) => {
      const h = Math.round(alto * n / massimo);
      const x = sinistra + i * largo;
      const r = document.createElementNS(svgNs, 'rect');
      r.setAttribute('x', x + 3); r.setAttribute('y', base - h);
      r.setAttribute('width', largo - 6); r.setAttribute('height', h);
      r.dataset.fascia = i; r.dataset.conteggio = n;
      figli.push(r);
      if (n > 0) {
        const t = document.createElementNS(svgNs, 'text');
        t.setAttribute('x', x + largo / 2); t.setAttribute('y', base - h - 4);
        t.setAttribute('text-anchor', 'middle'); t.setAttribute('class', 'conteggio');
        t.textContent = n;
        figli.push(t);
      }
      const e = document.createElementNS(svgNs, 'text');
      e.setAttribute('x', x + largo / 2); e.setAttribute('y', base + 14);
      e.setAttribute('text-anchor', 'middle');
      e.textContent = (i * 10) + '–' + (i === 9 ? 100 : i * 10 + 9);
      figli.push(e);
    });
    svg.replaceChildren(...figli);
  }

  function mostraDomande(d) {
    const contenitore = document.getElementById('domande');
    document.getElementById('nota-domande').textContent = d.consegne === 0
      ? 'Nessun risultato ancora: le barre crescono con le consegne.'
      : d.completo
      ? 'Barra: quanti l\'hanno sbagliata. Facilità: quota di risposte esatte. ' +
        'Discriminazione: sotto 0,20 la domanda distingue poco chi va bene da chi va male.'
      : 'Non tutti hanno avuto tutte le domande: facilità e discriminazione non sono calcolate.';
    const totale = Math.max(1, d.consegne);
    contenitore.replaceChildren(...d.domande.map(q => {
      const div = elemento('div', 'domanda');
      div.dataset.domanda = q.numero;
      const titolo = elemento('div', 'titolo');
      titolo.appendChild(elemento('b', '', 'D' + q.numero));
      titolo.appendChild(document.createTextNode(q.testo || ''));
      div.appendChild(titolo);
      const traccia = elemento('div', 'traccia');
      const barra = elemento('div', 'barra');
      barra.dataset.domanda = q.numero;
      barra.dataset.errate = q.errate;
      barra.style.width = (100 * q.errate / totale) + '%';
      traccia.appendChild(barra);
      div.appendChild(traccia);
      const parti = [quanti(q.errate, 'errata', 'errate')];
      if (q.facilita !== undefined) parti.push('facilità ' + percento(q.facilita));
      if (q.discriminazione !== undefined) parti.push('discriminazione ' + decimale(q.discriminazione));
      if (q.scelte.length) parti.push('risposte sbagliate scelte: ' + q.scelte.map(s =>
        s[0] + (s[2] ? ' «' + s[2] + '»' : '') + ': ' + s[1]).join(', '));
      const dettagli = elemento('div', 'dettagli', parti.join(' · '));
      if (q.da_rivedere) {
        dettagli.appendChild(document.createTextNode(' · '));
        dettagli.appendChild(elemento('span', 'da-rivedere', 'da rivedere'));
      }
      if (q.rettifica) {
        div.dataset.rettifica = q.rettifica;
        dettagli.appendChild(document.createTextNode(' · '));
        dettagli.appendChild(elemento('span', 'rettifica', q.rettifica === 'annullata'
          ? 'annullata' : q.rettifica + ': ' + q.correzione));
      }
      div.appendChild(dettagli);
      return div;
    }));
  }

  function mostraScartati(s) {
    document.getElementById('scartati-totale').textContent = s.totale;
    document.getElementById('scartati').replaceChildren(...s.motivi.map(m =>
      elemento('li', '', m.quanti + ' × ' + m.motivo)));
  }

  function mostra(d) {
    document.getElementById('questionario').textContent = d.questionario || '';
    if (d.server) {
      document.getElementById('indirizzo-server').textContent = d.server;
      document.getElementById('per-gli-studenti').hidden = false;
    }
    mostraClasse(d);
    mostraFine(d);
    mostraIstogramma(d.istogramma);
    mostraDomande(d);
    mostraScartati(d.scartati);
    document.getElementById('stato-pagina').textContent =
      'Aggiornato alle ' + new Date().toLocaleTimeString('it-IT');
    document.body.dataset.aggiornamenti = Number(document.body.dataset.aggiornamenti) + 1;
  }

  async function aggiorna(continua = true) {
    try {
      const risposta = await fetch('dati', { cache: 'no-store' });
      if (!risposta.ok) throw new Error('HTTP ' + risposta.status);
      mostra(await risposta.json());
    } catch (e) {
      document.getElementById('stato-pagina').textContent = 'Server non raggiungibile, riprovo…';
    }
    if (continua) window.setTimeout(aggiorna, intervalloMs);
  }

  // Corrections of the keys: a preview first, then "Conferma" records exactly what was previewed.
  let rettificheViste = null;
  async function rettifica(conferma)
  {
      const valori = document.getElementById('rettifiche').value.split(/\s+/).filter(v => v);
      const motivo = document.getElementById('motivo').value;
      const esito = document.getElementById('esito-rettifica');
      const tabella = document.getElementById('tabella-rettifica');
      const pulsante = document.getElementById('conferma-rettifica');
      pulsante.hidden = true;
      try {
          const risposta = await fetch('rettifica', {
              method : 'POST', cache : 'no-store',
              headers : {'X-Quadrivo-Azione' : 'rettifica', 'Content-Type' : 'application/json'},
              body : JSON.stringify({rettifiche : valori, motivo : motivo, conferma : conferma})});
          const d = await risposta.json();
          if (!risposta.ok) {
              esito.textContent = d.errore || ('HTTP ' + risposta.status);
              tabella.hidden = true;
              return;
          }
          tabella.querySelector('tbody').replaceChildren(...d.righe.map(r => {
              const tr = elemento('tr', '');
              for (const c of [r.nome, r.prima, r.dopo, r.voto_prima, r.voto_dopo])
                  tr.appendChild(elemento('td', '', c));
              return tr;
          }));
          tabella.hidden = d.righe.length === 0;
          esito.textContent = d.conto + (d.registrate ? ': correzioni registrate' : '');
          rettificheViste = d.registrate ? null : JSON.stringify([valori, motivo]);
          pulsante.hidden = d.registrate;
      } catch (e) {
          esito.textContent = 'Server non raggiungibile, riprova.';
      }
  }
  document.getElementById('anteprima').addEventListener('click', () => rettifica(false));
  document.getElementById('conferma-rettifica').addEventListener('click', () => {
      const valori = document.getElementById('rettifiche').value.split(/\s+/).filter(v => v);
      // Changed since the preview: preview again instead.
      if (JSON.stringify([valori, document.getElementById('motivo').value]) !== rettificheViste)
          return rettifica(false);
      return rettifica(true);
  });
  for (const campo of ['rettifiche', 'motivo'])
      document.getElementById(campo).addEventListener('input', () => {
          document.getElementById('conferma-rettifica').hidden = true;
      });

  document.getElementById('termina').addEventListener('click', terminaPerTutti);
  aggiorna();
})();

#!/usr/bin/env python3
"""The include structure of the repository: which folder includes which, and every circle.

A unit is a source file and its header (x.cpp + x.h). The script reads the quoted #include lines
of src/, server/, tests/, bench/ and fuzz/, and prints:
  - the map of folders: each folder and the folders its units include (with how many lines);
  - every circle between units (units that reach each other through their includes);
  - every circle between folders.
It exits with 1 when it finds a circle, so it can guard a build. Usage:
  python3 scripts/dipendenze-include.py [--units]
--units also prints every unit and what it includes.
"""

import os
import re
import sys
from collections import defaultdict

RADICE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CARTELLE = ["src", "server", "tests", "bench", "fuzz"]
# Where a quoted include is looked for after the including file's own folder.
RADICI_INCLUDE = ["", "src", "tests"]
ESTENSIONI = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sorgenti():
    for cartella in CARTELLE:
        for base, _, nomi in os.walk(os.path.join(RADICE, cartella)):
            for nome in sorted(nomi):
                if nome.endswith(ESTENSIONI):
                    yield os.path.relpath(os.path.join(base, nome), RADICE)


def main():
    tutti = sorted(sorgenti())
    per_nome = defaultdict(list)
    for f in tutti:
        per_nome[os.path.basename(f)].append(f)

    def risolvi(da, incluso):
        candidati = [os.path.join(os.path.dirname(da), incluso)]
        candidati += [os.path.join(r, incluso) for r in RADICI_INCLUDE]
        for c in candidati:
            c = os.path.normpath(c)
            if os.path.isfile(os.path.join(RADICE, c)):
                return c
        # A name a build gives through an include folder of its own: found by its file name
        # when only one file has it.
        stessi = per_nome.get(os.path.basename(incluso), [])
        return stessi[0] if len(stessi) == 1 else None

    def unita(f):
        return os.path.splitext(f)[0]

    archi = defaultdict(set)  # unit -> units
    cartelle = defaultdict(lambda: defaultdict(int))  # folder -> folder -> lines
    for f in tutti:
        with open(os.path.join(RADICE, f), encoding="utf-8", errors="replace") as testo:
            for riga in testo:
                m = INCLUDE.match(riga)
                if not m:
                    continue
                bersaglio = risolvi(f, m.group(1))
                if bersaglio is None:
                    continue
                if unita(bersaglio) != unita(f):
                    archi[unita(f)].add(unita(bersaglio))
                da_c, a_c = os.path.dirname(f), os.path.dirname(bersaglio)
                if da_c != a_c:
                    cartelle[da_c][a_c] += 1

    print("Folders and the folders they include (include lines):")
    for c in sorted(cartelle):
        verso = ", ".join(f"{d} ({n})" for d, n in sorted(cartelle[c].items()))
        print(f"  {c} -> {verso}")

    if "--units" in sys.argv:
        print("\nUnits and the units they include:")
        for u in sorted(archi):
            print(f"  {u} -> {', '.join(sorted(archi[u]))}")

    giri_unita = componenti_forti(archi)
    grafo_cartelle = {c: set(v) for c, v in cartelle.items()}
    giri_cartelle = componenti_forti(grafo_cartelle)
    print("\nCircles between units:" if giri_unita else "\nCircles between units: none")
    for g in giri_unita:
        print("  " + " <-> ".join(sorted(g)))
    print("Circles between folders:" if giri_cartelle else "Circles between folders: none")
    for g in giri_cartelle:
        print("  " + " <-> ".join(sorted(g)))
    return 1 if giri_unita or giri_cartelle else 0


def componenti_forti(grafo):
    """Tarjan's strongly connected components with more than one node, iteratively."""
    indice, basso, in_pila = {}, {}, set()
    pila, risultato, contatore = [], [], [0]
    nodi = set(grafo) | {v for vs in grafo.values() for v in vs}
    for partenza in sorted(nodi):
        if partenza in indice:
            continue
        lavoro = [(partenza, iter(sorted(grafo.get(partenza, ()))))]
        indice[partenza] = basso[partenza] = contatore[0]
        contatore[0] += 1
        pila.append(partenza)
        in_pila.add(partenza)
        while lavoro:
            nodo, figli = lavoro[-1]
            avanti = False
            for figlio in figli:
                if figlio not in indice:
                    indice[figlio] = basso[figlio] = contatore[0]
                    contatore[0] += 1
                    pila.append(figlio)
                    in_pila.add(figlio)
                    lavoro.append((figlio, iter(sorted(grafo.get(figlio, ())))))
                    avanti = True
                    break
                if figlio in in_pila:
                    basso[nodo] = min(basso[nodo], indice[figlio])
            if avanti:
                continue
            lavoro.pop()
            if lavoro:
                basso[lavoro[-1][0]] = min(basso[lavoro[-1][0]], basso[nodo])
            if basso[nodo] == indice[nodo]:
                componente = []
                while True:
                    v = pila.pop()
                    in_pila.discard(v)
                    componente.append(v)
                    if v == nodo:
                        break
                if len(componente) > 1:
                    risultato.append(componente)
    return risultato


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Profiles the syncs of korvessa in the end-to-end benchmark, with its reprint store off and on:
# builds as scripts/bench-korvessa.sh does, runs korvessa_bench with every korvessa it starts
# under `strace -f --seccomp-bpf` (only fsync, fdatasync and sendto stop the process; the
# benchmark's SIGTERM goes to korvessa itself), then sums each run's trace:
#   - the syncs of a purchase and its confirmation by file (the journal's main and complementary
#     files, the reprint store's WAL and its other files, audit) and the time spent in them,
#     divided by the run's records;
#   - for each answer to the PDV (a send on a UNIX socket), in the thread that sent it: the time
#     of the last flush of the journal's main file before it (the approved record's rewrite) and
#     the time from that flush's end to the answer, of which the thread's own syncs of the store.
# Arguments go to the benchmark (e.g. --rounds 5 --seconds 3 --peers 1,8). The traces stay in
# the folder printed at the end; `scripts/profile-korvessa-syncs.sh --analyse FOLDER` sums them again.
set -euo pipefail
cd "$(dirname "$0")/.."

analisa() {
python3 - "$1" <<'PY'
import re, sys, glob, os, statistics as st
from collections import defaultdict
pasta = sys.argv[1]
runs = []
for linha in open(os.path.join(pasta, 'out.log')):
    m = re.match(r'\s+(reprint store on, )?TLS, 1 company, (\d+) PDV terminals?: (\d+) transactions in ([\d.]+) s: .*?(\d+) records in state 4', linha)
    if m: runs.append(('on' if m.group(1) else 'off', int(m.group(2)), int(m.group(5)), int(m.group(3)) / float(m.group(4))))
traces = sorted(glob.glob(os.path.join(pasta, 'trace-*.txt')))
if len(traces) != len(runs): sys.exit(f'{len(traces)} traces for {len(runs)} runs of korvessa')

def tipo(call, alvo):
    if call == 'sendto': return 'answer' if alvo.startswith('UNIX') else 'send'
    if 'reimpr_c.db-wal' in alvo: return 'store WAL'
    if 'reimpr_c' in alvo: return 'store, other files'
    if '/LOG_' in alvo: return 'journal main'
    if '/EXT_' in alvo: return 'journal compl.'
    if '/audit/' in alvo: return 'audit'
    return 'start-up'
SYNCS = ['journal main', 'journal compl.', 'store WAL', 'store, other files', 'audit']
ini = re.compile(r'^(\d+) +([\d.]+) (fsync|fdatasync|sendto)\(\d+<(.*?)>(.*)$')
ret = re.compile(r'^(\d+) +([\d.]+) <\.\.\. (fsync|fdatasync|sendto) resumed>.*<([\d.]+)>$')
res = defaultdict(lambda: defaultdict(list))
for (kind, peers, n, rate), tr in zip(runs, traces):
    if not tr.endswith(kind + '.txt'): sys.exit(f'{tr}: not a run with the store {kind}')
    ev = defaultdict(list); pend = {}
    for l in open(tr):
        m = ini.match(l)
        if m:
            t = tipo(m.group(3), m.group(4)); s = float(m.group(2))
            d = re.search(r'<([\d.]+)>$', m.group(5))
            if d: ev[m.group(1)].append((s, s + float(d.group(1)), t))
            else: pend[m.group(1)] = (s, t)
            continue
        m = ret.match(l)
        if m and m.group(1) in pend:
            s, t = pend.pop(m.group(1)); ev[m.group(1)].append((s, s + float(m.group(4)), t))
    r = res[(peers, kind)]
    r['transactions/s (traced)'].append(rate)
    todos = [e for lista in ev.values() for e in lista]
    for c in SYNCS:
        dur = [e[1] - e[0] for e in todos if e[2] == c]
        r[f'{c}: syncs'].append(len(dur) / n); r[f'{c}: ms'].append(sum(dur) * 1000 / n)
    for nome, cs in (('journal, both files', SYNCS[:2]), ('store, all files', SYNCS[2:4])):
        dur = [e[1] - e[0] for e in todos if e[2] in cs]
        r[f'{nome}: syncs'].append(len(dur) / n); r[f'{nome}: ms'].append(sum(dur) * 1000 / n)
    # The store's syncs that ran while another thread synced the journal.
    wal = sorted((e for e in todos if e[2] == 'store WAL'))
    jor = sorted((e for e in todos if e[2] in SYNCS[:2]))
    if wal:
        import bisect
        inicios = [e[0] for e in jor]
        beside = 0
        for s0, e0, _ in wal:
            k = bisect.bisect_left(inicios, e0)
            beside += any(jor[i][1] > s0 for i in range(max(0, k - 20), k))
        r['store WAL syncs beside a journal sync'].append(beside / len(wal))
    dur = [e[1] - e[0] for e in todos if e[2] in SYNCS]
    r['all syncs: syncs'].append(len(dur) / n); r['all syncs: ms'].append(sum(dur) * 1000 / n)
    flush, depois, propria, lider = [], [], [], 0
    for lista in ev.values():
        for i, (s, e, t) in enumerate(lista):
            if t != 'answer': continue
            j = i - 1; wal = 0.0; nwal = 0
            while j >= 0 and lista[j][2].startswith('store'):
                wal += lista[j][1] - lista[j][0]; nwal += lista[j][2] == 'store WAL'; j -= 1
            if j < 0 or lista[j][2] != 'journal main' or s - lista[j][1] > 0.2: continue
            flush.append((lista[j][1] - lista[j][0]) * 1000); depois.append((s - lista[j][1]) * 1000)
            propria.append(wal * 1000); lider += nwal > 0
    if depois:
        r['answer: approval flush, mean ms'].append(st.mean(flush))
        r['answer: flush end to answer, mean ms'].append(st.mean(depois))
        r['answer: flush end to answer, p50 ms'].append(st.median(depois))
        r['answer: own store syncs, mean ms'].append(st.mean(propria))
        r['answer: share that synced the store itself'].append(lider / len(depois))
        r['answer: share of answers measured'].append(len(depois) / n)
for chave in sorted(res):
    print(f'{chave[0]} terminal(s), reprint store {chave[1]}: median [range] of {len(res[chave]["transactions/s (traced)"])} runs, per record')
    for nome, v in res[chave].items():
        print(f'   {nome:44s} {st.median(v):8.3f} [{min(v):.3f}-{max(v):.3f}]')
PY
}

if [ "${1:-}" = --analyse ]; then analisa "$2"; exit; fi

source scripts/build-bench.sh
bench_build korvessa korvessa_bench
bash scripts/install-deps.sh strace
pasta=$(mktemp -d /tmp/korvessa-syncs.XXXXXX)
cat > "$pasta/korvessa-traced" <<SH
#!/usr/bin/env bash
kind=off
grep -qs 'ativo=1' "\$KORVO_DIR/config/reimpr.ini" && kind=on
strace -f --seccomp-bpf -ttt -T -yy -e trace=fsync,fdatasync,sendto \\
       -o "$pasta/trace-\$(date +%s%N)-\$kind.txt" "$PWD/$build/korvessa" "\$@" &
spid=\$!
trap 'kill -TERM \$(pgrep -P \$spid)' TERM
wait \$spid
wait \$spid
SH
chmod +x "$pasta/korvessa-traced"
echo "machine: $(nproc) cores; load: $(uptime)"
"$build/bench/korvessa_bench" "$@" --program "$pasta/korvessa-traced" | tee "$pasta/out.log"
echo "load: $(uptime)"
analisa "$pasta"
echo "traces in $pasta"

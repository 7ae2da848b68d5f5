#!/usr/bin/env bash
# Measures what both editions read from worn tapes: renders the "as recorded today" suite of the
# tape synthesizer, damages its mono WAV recordings the ways worn tapes and poor decks do (hiss, hum,
# dropouts, wow, speed, azimuth, clipping, all of it together), converts every copy with both
# editions and no options, judges each UEF by its blocks, and prints one row per damage: the
# blocks read exact of all there are. With --csw the damaged recordings are also cut into CSW
# files at their plain zero crossings and converted too (rows ending in ".csw").
#
#   scripts/worn-table.sh [--build DIR] [--work DIR] [--tapesynth DIR] [--csw] [--only KIND...]
#
# DIR of the build: a Release build (cmake --preset release) by default, build/release. The
# suite and its damaged copies are kept in the work folder (default /tmp/kasprel-worn) and made
# again only when missing. The damage needs Debian's python3-numpy and python3-scipy.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/release
work=/tmp/kasprel-worn
tapesynth=${TAPESYNTH:-$repo/../shared/tapesynth}
[[ -d $tapesynth ]] || tapesynth=/work/shared/tapesynth
csw=""
only=(snr20 snr14 snr10 snr7 snr4 snr2 snr1 hum6 hum20 wow1 speed7 speed-7 azimuth dropouts clip
  worn)
while (($#)); do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tapesynth) tapesynth=$2; shift 2 ;;
    --csw) csw=--csw; shift ;;
    --only)
      shift
      only=()
      while (($#)) && [[ $1 != --* ]]; do only+=("$1"); shift; done
      ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for program in Kasprel KasprelPe; do
  [[ -x $build/$program ]] || { echo "no $build/$program: build it first" >&2; exit 1; }
done
mkdir -p "$work"
if [[ ! -f $work/realworld/suite.json ]]; then
  python3 "$tapesynth/make_realworld.py" --out "$work/realworld" --seed 1 >/dev/null
fi
# The damage is done to the suite's mono PCM WAVs: stretching time (wow, speed, worn) works on
# one channel, and float or extensible WAVs are not read by the damaging tool.
mono=$work/realworld-mono
if [[ ! -f $mono/suite.json ]]; then
  mkdir -p "$mono"
  python3 - "$work/realworld" "$mono" <<'EOF'
import json, os, sys, wave
source, mono = sys.argv[1:]
suite = json.load(open(os.path.join(source, 'suite.json')))
kept = []
for item in suite['inputs']:
    if not item['input'].endswith('.wav'):
        continue
    try:
        with wave.open(os.path.join(source, item['input'])) as w:
            if w.getnchannels() != 1:
                continue
    except wave.Error:
        continue
    folder = os.path.dirname(item['input'])
    if not os.path.exists(os.path.join(mono, folder)):
        os.symlink(os.path.join(source, folder), os.path.join(mono, folder))
    kept.append(item)
suite['inputs'] = kept
json.dump(suite, open(os.path.join(mono, 'suite.json'), 'w'), indent=1)
EOF
fi
damaged=$work/damaged${csw:+-csw}
if [[ ! -f $damaged/degraded.json ]] ||
  ! python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); k={i["damage"] for i in d["inputs"]}; sys.exit(0 if set(sys.argv[2:])<=k else 1)' \
    "$damaged/degraded.json" "${only[@]}"; then
  /usr/bin/python3 "$tapesynth/degrade.py" --suite "$mono" --out "$damaged" --seed 1 \
    $csw --only "${only[@]}" >/dev/null
fi

python3 - "$build" "$work" "$damaged" "$tapesynth" "${only[@]}" <<'EOF'
import concurrent.futures, json, os, re, shutil, subprocess, sys, tempfile

build, work, damaged, tapesynth, *kinds = sys.argv[1:]
suite_dir = os.path.join(work, 'realworld')
suite = json.load(open(os.path.join(suite_dir, 'suite.json')))
degraded = json.load(open(os.path.join(damaged, 'degraded.json')))
BLOCKS_ONLY = ['--no-carriers', '--no-gaps', '--no-basefreq', '--no-security']

def convert(program, folder, name, manifest, flags):
    """Runs one edition on a copy of the input in a fresh folder; returns (exact, total, blocks
    the recovery reading brought back)."""
    with tempfile.TemporaryDirectory(dir=work) as run:
        shutil.copy(os.path.join(folder, name), run)
        home = os.path.join(run, 'home')
        os.mkdir(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home)
        subprocess.run([os.path.join(build, program), '-i', name], cwd=run, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        stem = os.path.splitext(name)[0]
        uef = os.path.join(run, stem + ('.hq.uef' if program == 'Kasprel' else '.uef'))
        events = json.load(open(os.path.join(folder, manifest)))['events']
        wanted = sum(1 for e in events if e['type'] == 'block' and e.get('kind') != 'dummy')
        if not os.path.exists(uef):
            return 0, wanted, 0
        log = os.path.join(run, stem + '.log')
        again = sum(1 for line in open(log, errors='replace') if 'by the recovery reading' in line) \
            if os.path.exists(log) else 0
        out = subprocess.run(['python3', os.path.join(tapesynth, 'check.py'),
                              os.path.join(folder, manifest), uef] + flags,
                             capture_output=True, text=True).stdout
        m = re.search(r'blocks (\d+)/(\d+) exact', out)
        return (int(m.group(1)), int(m.group(2)), again) if m else (0, wanted, again)

jobs = []   # (row, edition, folder, input, manifest, flags)
stems = {os.path.splitext(i['input'])[0].rsplit('.', 1)[0] for i in degraded['inputs']}
for item in suite['inputs']:
    base = os.path.basename(item['input'])
    if not base.endswith('.wav') or base[:-4] not in stems:
        continue
    folder = os.path.join(suite_dir, os.path.dirname(item['input']))
    manifest = os.path.relpath(os.path.join(suite_dir, item['manifest']), folder)
    jobs.append(('none', 'standard', folder, base, manifest, BLOCKS_ONLY))
    if item.get('second') is not None:
        jobs.append(('none', 'pellino', folder, base, manifest, BLOCKS_ONLY + ['--edition', 'second']))
for item in degraded['inputs']:
    if item['damage'] not in kinds:
        continue
    row = item['damage'] + ('.csw' if item['input'].endswith('.csw') else '')
    jobs.append((row, 'standard', damaged, item['input'], item['manifest'], BLOCKS_ONLY))
    if item.get('second') is not None and not item['input'].endswith('.csw'):
        jobs.append((row, 'pellino', damaged, item['input'], item['manifest'],
                     BLOCKS_ONLY + ['--edition', 'second']))

table = {}
with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
    results = pool.map(lambda j: convert('Kasprel' if j[1] == 'standard' else 'KasprelPe',
                                         j[2], j[3], j[4], j[5]), jobs)
    for job, (exact, total, again) in zip(jobs, results):
        cell = table.setdefault(job[0], {}).setdefault(job[1], [0, 0, 0])
        cell[0] += exact
        cell[1] += total
        cell[2] += again

# "(N again)": blocks the recovery reading brought back, which the first reading alone lost.
print('| damage | standard edition | Pellino edition |')
print('|---|---|---|')
order = ['none'] + [k + s for k in kinds for s in ('', '.csw')]
for row in order:
    if row not in table:
        continue
    cells = []
    for edition in ('standard', 'pellino'):
        exact, total, again = table[row].get(edition, [0, 0, 0])
        cells.append((f'{exact} of {total}' + (f' ({again} again)' if again else '')) if total else '-')
    print(f'| {row} | {cells[0]} | {cells[1]} |')
EOF

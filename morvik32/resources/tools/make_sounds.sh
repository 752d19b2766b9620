#!/usr/bin/env bash
# Synthesises the sound effects and the three background loops into
# morvik32/resources/mediadata (the folder is copied beside the executable).
# Needs sox, lame and awk (apt-get install -y sox lame); they are not build
# dependencies, the MP3 files are committed.
set -euo pipefail
calc() { awk "BEGIN { print $1 }"; }

here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/mediadata"
work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$out"

RATE=44100
# a short note: name freq seconds [wave] [volume]
note() {
  local file=$1 freq=$2 len=$3 wave=${4:-sine} vol=${5:-0.5}
  sox -n -r $RATE -c 1 "$work/$file" synth "$len" "$wave" "$freq" fade q 0.005 "$len" "$(calc "$len * 0.8")" vol "$vol"
}
silence() { sox -n -r $RATE -c 1 "$work/$1" trim 0 "$2"; }
mp3() {  # wav name
  sox "$work/$1" -r $RATE -c 1 "$work/final.wav" norm -3
  lame --quiet -m m -b 64 --noreplaygain "$work/final.wav" "$out/$2"
}

# play: a coin dropping into the slot, two bright notes
note c1.wav 987.77 0.09 square 0.25
note c2.wav 1318.51 0.40 square 0.25
sox "$work/c1.wav" "$work/c2.wav" "$work/play.wav"
mp3 play.wav play.mp3

# operation: a short click
sox -n -r $RATE -c 1 "$work/click.wav" synth 0.035 sine 1800 synth 0.035 whitenoise mix fade q 0.001 0.035 0.03 vol 0.6
silence pad.wav 0.05
sox "$work/click.wav" "$work/pad.wav" "$work/operation.wav"
mp3 operation.wav operation.mp3

# succeeded: a rising arpeggio and a held chord
note s1.wav 523.25 0.11 triangle
note s2.wav 659.25 0.11 triangle
note s3.wav 783.99 0.11 triangle
sox -n -r $RATE -c 1 "$work/s4.wav" synth 0.8 triangle 1046.5 synth 0.8 triangle mix 1318.51 fade q 0.005 0.8 0.6 vol 0.4
sox "$work/s1.wav" "$work/s2.wav" "$work/s3.wav" "$work/s4.wav" "$work/succeeded.wav"
mp3 succeeded.wav succeeded.mp3

# failed: three falling notes, the last one sliding down
note f1.wav 392.00 0.22 sawtooth 0.25
note f2.wav 369.99 0.22 sawtooth 0.25
sox -n -r $RATE -c 1 "$work/f3.wav" synth 0.7 sawtooth 349.23-220 fade q 0.005 0.7 0.5 vol 0.25 lowpass 1800
sox "$work/f1.wav" "$work/f2.wav" "$work/f3.wav" "$work/failed.wav"
mp3 failed.wav failed.mp3

# switch: a swoosh of filtered noise that rises
sox -n -r $RATE -c 1 "$work/switch.wav" synth 0.3 pinknoise synth 0.3 sine mix 300-1500 fade q 0.08 0.3 0.18 highpass 400 vol 0.5
mp3 switch.wav switch.mp3

# share: a two-tone bell
note b1.wav 880.00 0.18 sine 0.6
note b2.wav 1174.66 0.6 sine 0.6
sox "$work/b1.wav" "$work/b2.wav" "$work/share.wav"
mp3 share.wav share.mp3

# exchange: coins counted out, three quick jingles
note e1.wav 1567.98 0.07 square 0.2
note e2.wav 2093.00 0.07 square 0.2
silence e0.wav 0.04
sox "$work/e1.wav" "$work/e2.wav" "$work/e0.wav" "$work/e1.wav" "$work/e2.wav" "$work/e0.wav" \
    "$work/e1.wav" "$work/e2.wav" "$work/c2.wav" "$work/exchange.wav"
mp3 exchange.wav exchange.mp3

# Background loops: a soft pad under a plucked arpeggio, about 30 s each,
# quiet, faded at both ends so the loop restarts without a click.
# loop name bpm "chord1 chord2 ..." where a chord is "f1,f2,f3"
loop() {
  local name=$1 beat=$2; shift 2
  local parts=() pads=() i=0
  for chord in "$@"; do
    IFS=, read -r a b c <<<"$chord"
    sox -n -r $RATE -c 1 "$work/pad$i.wav" synth $(calc "$beat * 8") sine "$a" synth sine mix "$b" \
        synth sine mix "$c" fade q 0.3 $(calc "$beat * 8") 0.5 vol 0.18
    pads+=("$work/pad$i.wav")
    local k=0
    for f in $a $b $c $(calc "$b * 2") $(calc "$c") $b $(calc "$a * 2") $c; do
      sox -n -r $RATE -c 1 "$work/n${i}_$k.wav" synth "$beat" pluck "$(calc "$f * 2")" fade q 0.002 "$beat" "$(calc "$beat * 0.9")" vol 0.35
      parts+=("$work/n${i}_$k.wav")
      k=$((k + 1))
    done
    i=$((i + 1))
  done
  sox "${pads[@]}" "$work/${name}_pad.wav"
  sox "${parts[@]}" "$work/${name}_arp.wav"
  sox -m "$work/${name}_pad.wav" "$work/${name}_arp.wav" "$work/${name}_mix.wav"
  # repeat the progression to reach the length, then soften and fade
  sox "$work/${name}_mix.wav" "$work/${name}_mix.wav" "$work/${name}_mix.wav" "$work/${name}_long.wav" \
      lowpass 3500 reverb 30
  # fading in the same chain as the reverb cuts the length in half, so it has its own pass
  sox "$work/${name}_long.wav" "$work/${name}_faded.wav" fade q 1 0 1.5
  sox "$work/${name}_faded.wav" -r $RATE -c 1 "$work/${name}.wav" norm -9
  lame --quiet -m m -b 64 --noreplaygain "$work/${name}.wav" "$out/${name}.mp3"
}
# C  Am  F  G
loop bg0 0.3  "261.63,329.63,392.00" "220.00,261.63,329.63" "174.61,220.00,261.63" "196.00,246.94,293.66"
# D  Bm  G  A
loop bg1 0.28 "293.66,369.99,440.00" "246.94,293.66,369.99" "196.00,246.94,293.66" "220.00,277.18,329.63"
# Am F  C  E
loop bg2 0.32 "220.00,261.63,329.63" "174.61,220.00,261.63" "261.63,329.63,392.00" "164.81,207.65,246.94"

ls -l "$out"

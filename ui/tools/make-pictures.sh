#!/usr/bin/env bash
# Draws the page's pictures (app icon, favicon, splash backdrop, offline
# placeholder) with ffmpeg. Run once by hand; the results are committed in public/.
set -euo pipefail
out=${1:-"$(dirname "$0")/../public"}
q=(-hide_banner -loglevel error -y)

# Violet (280 100% 65%) to cyan (195 100% 65%) along the diagonal.
grad_r='(196+(77-196)*(X+Y)/2048)'
grad_g='(77+(210-77)*(X+Y)/2048)'
# Rounded square with a loop ring and a play mark in white.
inside='lt(hypot(max(abs(X-512)-288,0),max(abs(Y-512)-288,0)),200)'
ring='between(hypot(X-512,Y-512),300,360)'
play='gt(X,440)*lt(abs(Y-512),(660-X)*0.6)'
white="max($ring,$play)"
ffmpeg "${q[@]}" -f lavfi -i "color=black:s=1024x1024,format=rgba,geq=r='if($white,255,$grad_r)':g='if($white,255,$grad_g)':b='255':a='255*$inside'" \
  -frames:v 1 "$out/app-icon.png"

ffmpeg "${q[@]}" -i "$out/app-icon.png" \
  -filter_complex "split=6[a][b][c][d][e][f];[a]scale=16:16[s16];[b]scale=24:24[s24];[c]scale=32:32[s32];[d]scale=48:48[s48];[e]scale=64:64[s64];[f]scale=256:256[s256]" \
  -map '[s16]' -map '[s24]' -map '[s32]' -map '[s48]' -map '[s64]' -map '[s256]' -c:v png "$out/favicon.ico"

# Dark backdrop with a soft violet and cyan glow (JPEG under a .png name).
ffmpeg "${q[@]}" -f lavfi -i "color=black:s=1024x1024,format=rgb24,geq=r='16+120*exp(-(pow(X-300,2)+pow(Y-340,2))/90000)+20*exp(-(pow(X-760,2)+pow(Y-700,2))/120000)':g='18+40*exp(-(pow(X-300,2)+pow(Y-340,2))/90000)+110*exp(-(pow(X-760,2)+pow(Y-700,2))/120000)':b='26+160*exp(-(pow(X-300,2)+pow(Y-340,2))/90000)+150*exp(-(pow(X-760,2)+pow(Y-700,2))/120000)',noise=alls=6:allf=t" \
  -frames:v 1 -q:v 3 -f image2 -c:v mjpeg "$out/splash-screen.png"

# Grey camera outline on near-black, shown while the live camera starts.
body='lt(abs(X-470),230)*lt(abs(Y-512),150)*gt(max(abs(X-470)-214,abs(Y-512)-134),0)'
lens='between(hypot(X-470,Y-512),70,90)'
side='gt(X,720)*lt(X,860)*lt(abs(Y-512),(X-700)*0.75)*gt(abs(Y-512),(X-700)*0.75-22)+gt(X,838)*lt(X,860)*lt(abs(Y-512),120)'
shape="max(max($body,$lens),gt($side,0))"
ffmpeg "${q[@]}" -f lavfi -i "color=black:s=1024x1024,format=gray,geq=lum='if($shape,110,18)',noise=alls=4:allf=t" \
  -frames:v 1 -q:v 3 -pix_fmt yuvj420p -f image2 -c:v mjpeg "$out/offline-placeholder.png"

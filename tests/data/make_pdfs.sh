#!/bin/sh
# Builds the PDF fixtures of tests/data/pdf with two generators from Debian:
# ghostscript (from PostScript written here, which lets us draw text out of
# order, one glyph at a time, in several runs, a hair above or below, and with
# ligature glyphs) and groff (-Tpdf). Qt-written PDFs are made by test_parser
# itself with QPdfWriter at run time.
#
# Needs: ghostscript (ps2pdf), groff, iconv, perl, the DejaVu and Liberation
# TrueType fonts.   Usage: tests/data/make_pdfs.sh
set -eu
cd "$(dirname "$0")"
OUT=pdf
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# PostScript prologue: Helvetica re-encoded as ISO-8859-9 so Turkish letters can
# be written directly (the files are converted from UTF-8 with iconv), plus
#   (text) x y L   - one run at x y
#   (text) x y G   - one glyph per show, last glyph first
#   /name x y N    - one named glyph (ligatures) at x y
#   (text) R       - one run at the current point
label_page='<< /PageSize [141.73 85.04] >> setpagedevice'
a4_page='<< /PageSize [595 842] >> setpagedevice'
prologue='%!PS
/Helvetica findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding ISOLatin1Encoding 256 array copy
    dup 16#DE /Scedilla put dup 16#FE /scedilla put dup 16#DD /Idotaccent put
    dup 16#FD /dotlessi put dup 16#D0 /Gbreve put dup 16#F0 /gbreve put def
  currentdict end /Helvetica-Turkish exch definefont pop
/F { /Helvetica-Turkish findfont exch scalefont setfont } def
/L { moveto show } def
/R { show } def
/N { moveto glyphshow } def
/G { /gy exch def /gx exch def /gs_ exch def
  gs_ length 1 sub -1 0 { /gi exch def
    gx gs_ 0 gi getinterval stringwidth pop add gy moveto gs_ gi 1 getinterval show } for } def
9 F'

# ps NAME PAGE-SETUP BODY: writes $OUT/NAME.pdf from the PostScript BODY (UTF-8).
ps() {
    printf '%s\n%s\n%s\n' "$prologue" "$2" "$3" | iconv -f UTF-8 -t ISO-8859-9 > "$WORK/$1.ps"
    ps2pdf -dAutoRotatePages=/None "$WORK/$1.ps" "$OUT/$1.pdf"
}

# The five lines of a label, drawn in the order 4 1 5 2 3.
ps label_gs "$label_page" '
(Merkez Laboratuvarı) 6 30 L
(AYŞE TEST) 6 72 L
(Dr. Test) 6 16 L
(25.03.2026 13:45) 6 58 L
(70512389) 6 44 L
showpage'

# The same fields the hard way: glyph by glyph backwards, runs with gaps drawn
# right to left, a run a hair below / above its line, touching runs, ligatures.
ps label_glyphs_gs "$label_page" '
(TEST) 34 72 L
(AYŞE) 6 72 G
(13:45) 56 57.6 L
(25.03.2026) 6 58 L
(2389) 6 (7051) stringwidth pop add 44 L
(7051) 6 44 L
(Laboratuvarı) 38 30.3 L
(Şe) 6 30 L /fi 6 (Şe) stringwidth pop add 30 N (ka) R
(Sa) 46 16 L /ff glyphshow (et) R
(Ra) 24 16 L /fi glyphshow
(Dr.) 6 16 L
showpage'

# A tall page with the label text turned a quarter (runs bottom to top), as
# when a landscape label is laid out on a portrait page.
ps turned_text_gs '<< /PageSize [85.04 141.73] >> setpagedevice' '
85.04 0 translate 90 rotate
(Dr. Test) 6 16 L (AYŞE TEST) 6 72 L (70512389) 6 44 L
(25.03.2026 13:45) 6 58 L (Merkez Laboratuvarı) 6 30 L
showpage'

# Three lines only.
ps three_lines_gs "$label_page" '
(MEHMET ÖZ) 6 72 L
(01.02.2026 09:30) 6 58 L
(80011223) 6 44 L
showpage'

# Three pages, the middle one without text.
ps blank_middle_gs "$label_page" '
(AYŞE TEST) 6 72 L (25.03.2026 13:45) 6 58 L (70512389) 6 44 L
(Merkez Laboratuvarı) 6 30 L (Dr. Test) 6 16 L
showpage
showpage
(ALİ KAYA) 6 72 L (26.03.2026 08:15) 6 58 L (70512390) 6 44 L
(Merkez Laboratuvarı) 6 30 L (Dr. Test) 6 16 L
showpage'

# 30 and 31 pages, one label each.
pages_body() {
    printf '1 1 %s { /n exch def\n' "$1"
    printf '(HASTA) 6 72 L (25.03.2026 13:45) 6 58 L\n'
    printf '(70500) 6 44 L n 100 add 3 string cvs R\n'
    printf '(Merkez Laboratuvarı) 6 30 L (Dr. Test) 6 16 L showpage } for\n'
}
ps pages_30_gs "$label_page" "$(pages_body 30)"
ps pages_31_gs "$label_page" "$(pages_body 31)"

# A4 page whose text has exactly 500 / 501 characters that are not spaces:
# ten lines of five ten-digit groups, plus one letter for 501.
chars_body() {
    printf '/grp (0123456789 0123456789 0123456789 0123456789 0123456789) def\n'
    printf '0 1 9 { /i exch def grp 40 780 i 20 mul sub L } for\n'
    if [ "$1" = 501 ]; then printf '(X) 40 560 L\n'; fi
    printf 'showpage\n'
}
ps chars_500_gs "$a4_page" "$(chars_body 500)"
ps chars_501_gs "$a4_page" "$(chars_body 501)"

# groff: A4, blank lines and leading spaces between the fields on page 1, three
# lines on page 2.
cat > "$WORK/a4.tr" <<'EOF'
.nf
.ft HR
.ps 11
.sp 2
\ \ \ AYŞE TEST

25.03.2026 13:45


\ \ 70512389
Merkez Laboratuvarı

Dr. Test
.bp
MEHMET ÖZ
01.02.2026 09:30
80011223
EOF
groff -Tpdf -Kutf8 -dpaper=a4 -P-pa4 "$WORK/a4.tr" > "$OUT/a4_groff.pdf"

# A report generator that places every glyph itself, with its own kerning
# offsets (up to 0.12 em either way) and no space glyphs, in TrueType faces
# (DejaVu Sans, Liberation Sans) re-encoded for Turkish letters.
ps glyphs_kerned_tt_gs "$label_page" '
/tt-turkish { exch findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding ISOLatin1Encoding 256 array copy
    dup 16#DE /Scedilla put dup 16#FE /scedilla put dup 16#DD /Idotaccent put
    dup 16#FD /dotlessi put dup 16#D0 /Gbreve put dup 16#F0 /gbreve put def
  currentdict end definefont pop } def
/DejaVuSans /DejaVu-Turkish tt-turkish
/LiberationSans /Liberation-Turkish tt-turkish
/kerns [-0.5 1.1 -0.2 0.6 1.0 -0.4 0.2 0.95] def
/ki 0 def
/nextkern { kerns ki kerns length mod get /ki ki 1 add def } def
/P { /py exch def /px exch def /ps_ exch def
  0 1 ps_ length 1 sub { /pi exch def
    /g ps_ pi 1 getinterval def
    g ( ) ne { px py moveto g show } if
    /px px g stringwidth pop add nextkern add def } for } def
/DejaVu-Turkish findfont 9 scalefont setfont
(Şükrü Çığ) 6 72 P
(01.04.2026 08:05) 6 58 P
(70512391) 6 44 P
/Liberation-Turkish findfont 9 scalefont setfont
(Gülşen İğdır Laboratuvarı) 6 30 P
(Dr. Öykü Ağaoğlu) 6 16 P
showpage'

# 30 labels from a report generator that draws every glyph in a graphics
# state of its own, at its own position and in one of two near-black inks in
# turn, and rules each line: the writer cannot merge the glyphs into runs, so
# every glyph is an operator of its own (about seventy a page, like Qt's
# writer), yet the file is cheap to read.
glyph_pages_body() {
    cat <<'PS'
/DejaVuSans findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding ISOLatin1Encoding 256 array copy
    dup 16#DE /Scedilla put dup 16#FE /scedilla put dup 16#DD /Idotaccent put
    dup 16#FD /dotlessi put dup 16#D0 /Gbreve put dup 16#F0 /gbreve put def
  currentdict end /DejaVu-Turkish exch definefont pop
/DejaVu-Turkish findfont 8 scalefont setfont
/P { /py exch def /px exch def /ps_ exch def
  0 1 ps_ length 1 sub { /pi exch def
    /g ps_ pi 1 getinterval def
    gsave pi 2 mod 0.06 mul 0.08 add 0.1 0.12 setrgbcolor px py translate 0 0 moveto g show grestore
    /px px g stringwidth pop add def } for
  gsave 0.3 setlinewidth 0.5 setgray 6 py 2 sub moveto px py 2 sub lineto stroke grestore } def
PS
    printf '1 1 %s { /n exch def\n' "$1"
    printf '(Şükrü Çığ) 6 72 P (01.04.2026 08:05) 6 58 P\n'
    printf '(70500) 6 44 P n 100 add 3 string cvs px 44 P\n'
    printf '(Gülşen İğdır Laboratuvarı) 6 30 P (Dr. Öykü Ağaoğlu) 6 16 P showpage } for\n'
}
ps pages_30_glyphs_gs "$label_page" "$(glyph_pages_body 30)"

# A 3 KB page whose text sits at the end of ten form objects, each drawing
# the next ten times (ten thousand million draws if nothing stops it).
LC_ALL=C perl -e '
my ($levels, $fan, $first) = (10, 10, 6);
my @obj = ("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 141.73 85.04] /Contents 4 0 R /Resources << /XObject << /X $first 0 R >> >> >>",
  "<< /Length 5 >>\nstream\n/X Do\nendstream",
  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
for my $k (1 .. $levels) {
  my ($body, $res) = $k < $levels
    ? ("q /X Do Q\n" x $fan, "<< /XObject << /X " . ($first + $k) . " 0 R >> >>")
    : ("BT /F 9 Tf 6 72 Td (AYSE TEST) Tj ET\n", "<< /Font << /F 5 0 R >> >>");
  push @obj, "<< /Type /XObject /Subtype /Form /BBox [0 0 141.73 85.04] /Resources $res /Length "
    . length($body) . " >>\nstream\n${body}endstream";
}
my $out = "%PDF-1.4\n"; my @off;
for my $i (0 .. $#obj) { push @off, length($out); $out .= ($i + 1) . " 0 obj\n$obj[$i]\nendobj\n"; }
my $xref = length($out);
$out .= "xref\n0 " . (@obj + 1) . "\n0000000000 65535 f \n";
$out .= sprintf("%010d 00000 n \n", $_) for @off;
$out .= "trailer\n<< /Size " . (@obj + 1) . " /Root 1 0 R >>\nstartxref\n$xref\n%%EOF\n";
print $out;' > "$OUT/form_bomb.pdf"

# Page trees whose /Count lies: far too many, negative, the largest int, one
# too many over a single page; one over three pages (two of them unseen); one
# over 31 pages.
for count in 31 1000000 -1 2147483647 2; do
    LC_ALL=C perl -pe "s{/Count 1\b}{/Count $count}" "$OUT/label_gs.pdf" > "$OUT/count_${count}_of_1.pdf"
done
LC_ALL=C perl -pe 's{/Count 3\b}{/Count 1}' "$OUT/blank_middle_gs.pdf" > "$OUT/count_1_of_3.pdf"
LC_ALL=C perl -pe 's{/Count 31\b}{/Count 1}' "$OUT/pages_31_gs.pdf" > "$OUT/count_1_of_31.pdf"

# Broken and odd files.
: > "$OUT/empty.pdf"
size=$(wc -c < "$OUT/label_gs.pdf")
head -c $((size * 6 / 10)) "$OUT/label_gs.pdf" > "$OUT/truncated.pdf"
# Complete except for the final end-of-file marker.
LC_ALL=C perl -0pe 's/%%EOF\s*\z//' "$OUT/label_gs.pdf" > "$OUT/no_eof.pdf"
printf 'Bu bir PDF değil.\n%%%%EOF\n' > "$OUT/not_a_pdf.pdf"
# The trailer no longer names the root object.
LC_ALL=C perl -0pe 's{/Root}{/Rxxx}g' "$OUT/label_gs.pdf" > "$OUT/no_root.pdf"
# The second entry of the page tree points to the free object 0.
LC_ALL=C perl -0pe 's{(/Kids \[\s*\d+ 0 R\s+)\d+( 0 R)}{${1}0$2}' "$OUT/blank_middle_gs.pdf" > "$OUT/page2_broken.pdf"

# The label page shown turned by the page's /Rotate entry.
LC_ALL=C perl -0pe 's{/Parent (\d+) 0 R\n}{/Parent $1 0 R /Rotate 90\n}' "$OUT/label_gs.pdf" > "$OUT/rotate_90.pdf"

# Names: upper-case extension, temporary extension, backup copy.
cp "$OUT/label_gs.pdf" "$OUT/rapor.PDF"
cp "$OUT/label_gs.pdf" "$OUT/rapor.tmp"
cp "$OUT/label_gs.pdf" "$OUT/rapor.pdf.bak"
echo "fixtures written to $(pwd)/$OUT"

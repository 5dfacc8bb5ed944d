<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: figures [OPTION]... [FILE]
Opens the Figures window, which draws figures of red and white points.
FILE, a PNG, PPM or BMP picture, is opened onto the canvas as Ctrl+O opens one.
figures-render draws the same figures without a window into a picture file.

Options:
  -h, --help     print this help and exit
      --version  print the version and exit
Qt&apos;s own options, such as -platform NAME, -style NAME and -display DISPLAY,
are taken too.

Keys and mouse actions in the window:
</source>
        <translation>Aufruf: figures [OPTION]... [DATEI]
Öffnet das Fenster von Figures, das Figuren aus roten und weißen Punkten
zeichnet.
DATEI, ein PNG-, PPM- oder BMP-Bild, wird auf die Zeichenfläche geöffnet, wie
Strg+O eines öffnet. figures-render zeichnet dieselben Figuren
ohne Fenster in eine Bilddatei.

Optionen:
  -h, --help     diese Hilfe ausgeben und beenden
      --version  die Version ausgeben und beenden
Qts eigene Optionen wie -platform NAME, -style NAME und -display DISPLAY
werden ebenfalls angenommen.

Tasten und Mausaktionen im Fenster:
</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>Invalid floating point operation.</source>
        <translation>Ungültige Gleitkommaoperation.</translation>
    </message>
    <message>
        <source>Floating point division by zero.</source>
        <translation>Gleitkommadivision durch null.</translation>
    </message>
    <message>
        <source>Floating point overflow.</source>
        <translation>Gleitkommaüberlauf.</translation>
    </message>
    <message>
        <source>Division by zero.</source>
        <translation>Division durch null.</translation>
    </message>
    <message>
        <source>Access violation.</source>
        <translation>Zugriffsverletzung.</translation>
    </message>
    <message>
        <source>Out of memory.</source>
        <translation>Nicht genug Speicher.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
</context>
<context>
    <name>Film</name>
    <message>
        <source>the GIF could not be encoded</source>
        <translation>das GIF konnte nicht kodiert werden</translation>
    </message>
    <message>
        <source>a GIF holds at most 256 colours; the picture has more</source>
        <translation>ein GIF fasst höchstens 256 Farben; das Bild hat mehr</translation>
    </message>
    <message>
        <source>the APNG could not be encoded</source>
        <translation>das APNG konnte nicht kodiert werden</translation>
    </message>
    <message>
        <source>the WebP could not be encoded</source>
        <translation>das WebP konnte nicht kodiert werden</translation>
    </message>
</context>
<context>
    <name>FilmSaves</name>
    <message>
        <source>a film&apos;s name ends in .gif, .apng or .webp</source>
        <translation>der Name eines Films endet auf .gif, .apng oder .webp</translation>
    </message>
    <message>
        <source>not enough memory for the film</source>
        <translation>nicht genug Speicher für den Film</translation>
    </message>
    <message>
        <source>the drawing has too many calls for a film</source>
        <translation>die Zeichnung hat zu viele Aufrufe für einen Film</translation>
    </message>
    <message>
        <source>Cannot make a film of the canvas: no recipe tells how it was drawn</source>
        <translation>Von der Zeichenfläche lässt sich kein Film machen: kein Rezept sagt, wie sie gezeichnet wurde</translation>
    </message>
</context>
<context>
    <name>Keys</name>
    <message>
        <source>Figures keys</source>
        <translation>Tasten von Figures</translation>
    </message>
    <message>
        <source>key or action</source>
        <translation>Taste oder Aktion</translation>
    </message>
    <message>
        <source>what it does</source>
        <translation>was sie bewirkt</translation>
    </message>
    <message>
        <source>View Normal, View Reflection, View 3, View 4</source>
        <translation>Normalansicht, Spiegelung, Ansicht 3, Ansicht 4</translation>
    </message>
    <message>
        <source>draw a sweep, a whole family of figures, in slices with a progress bar; an error it raises is shown in a message box and the pixels drawn up to it stay</source>
        <translation>zeichnen einen Durchlauf, eine ganze Familie von Figuren, stückweise mit einem Fortschrittsbalken; ein Fehler dabei wird in einem Meldungsfenster gezeigt, und die bis dahin gezeichneten Pixel bleiben</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>fills the canvas with black</source>
        <translation>füllt die Zeichenfläche mit Schwarz</translation>
    </message>
    <message>
        <source>Up, Down, the arrows, the mouse wheel; Page Up, Page Down</source>
        <translation>Pfeil hoch, Pfeil runter, die Pfeile, das Mausrad; Bild auf, Bild ab</translation>
    </message>
    <message>
        <source>step the input by 1 (the wheel by 1 a notch); Page Up and Page Down by 10</source>
        <translation>ändern die Eingabe um 1 (das Rad um 1 je Raste); Bild auf und Bild ab um 10</translation>
    </message>
    <message>
        <source>Esc, or a click on the progress bar</source>
        <translation>Esc oder ein Klick auf den Fortschrittsbalken</translation>
    </message>
    <message>
        <source>stops the drawing and keeps what it has drawn; Esc also stops the saves in progress and a picture being opened</source>
        <translation>hält die Zeichnung an und behält, was sie gezeichnet hat; Esc hält auch laufende Speichervorgänge und das Öffnen eines Bildes an</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Strg+S</translation>
    </message>
    <message>
        <source>saves the picture as drawn so far as a PNG (or PPM or BMP, by the name&apos;s suffix), written safely on a thread of its own; the dialog suggests figure.png in the folder last used</source>
        <translation>speichert das bisher gezeichnete Bild als PNG (oder PPM oder BMP, nach der Endung des Namens), sicher geschrieben in einem eigenen Thread; der Dialog schlägt figure.png im zuletzt benutzten Ordner vor</translation>
    </message>
    <message>
        <source>Ctrl+O, or a picture file dropped on the window</source>
        <translation>Strg+O oder eine auf das Fenster gezogene Bilddatei</translation>
    </message>
    <message>
        <source>opens a PNG, PPM or BMP picture onto the canvas; a PNG&apos;s recipe gives the inputs its last values</source>
        <translation>öffnet ein PNG-, PPM- oder BMP-Bild auf die Zeichenfläche; das Rezept eines PNG gibt den Eingaben seine letzten Werte</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <translation>Strg+C</translation>
    </message>
    <message>
        <source>copies the canvas to the clipboard as an image (in an input with text selected, that text)</source>
        <translation>kopiert die Zeichenfläche als Bild in die Zwischenablage (in einer Eingabe mit markiertem Text diesen Text)</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Strg+Z</translation>
    </message>
    <message>
        <source>undoes the last change of the canvas, the inputs&apos; texts with it, also while an input has the focus</source>
        <translation>macht die letzte Änderung der Zeichenfläche rückgängig, mitsamt den Texten der Eingaben, auch wenn eine Eingabe den Fokus hat</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Z, Ctrl+Y</source>
        <translation>Strg+Umschalt+Z, Strg+Y</translation>
    </message>
    <message>
        <source>redo what Ctrl+Z undid</source>
        <translation>stellen wieder her, was Strg+Z rückgängig gemacht hat</translation>
    </message>
    <message>
        <source>Alt+V, Alt+C</source>
        <translation>Alt+N, Alt+S, Alt+A, Alt+L</translation>
    </message>
    <message>
        <source>click View Normal and Clear</source>
        <translation>klicken Normalansicht, Spiegelung, Ansicht 4 und Löschen</translation>
    </message>
    <message>
        <source>Tab, Shift+Tab; Enter, Space</source>
        <translation>Tab, Umschalt+Tab; Eingabe, Leertaste</translation>
    </message>
    <message>
        <source>move the focus through the inputs and buttons; click the button that has it</source>
        <translation>bewegen den Fokus durch die Eingaben und Knöpfe; klicken den Knopf, der ihn hat</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>shows these keys in a window</source>
        <translation>zeigt diese Tasten in einem Fenster</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Strg+Q</translation>
    </message>
    <message>
        <source>closes the window, as its close button does</source>
        <translation>schließt das Fenster, wie sein Schließknopf</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Strg+Umschalt+S</translation>
    </message>
    <message>
        <source>saves the film of the drawing as it unfolds, every frame exact, as a GIF (or APNG or WebP, by the name&apos;s suffix), written as a picture is; the dialog suggests figure.gif</source>
        <translation>speichert den Film der Zeichnung, wie sie entsteht, jedes Bild exakt, als GIF (oder APNG oder WebP, nach der Endung des Namens), gespeichert wie ein Bild; der Dialog schlägt figure.gif vor</translation>
    </message>
</context>
<context>
    <name>Picture</name>
    <message>
        <source>there is no picture to write</source>
        <translation>es gibt kein Bild zu schreiben</translation>
    </message>
    <message>
        <source>not enough memory to write the picture</source>
        <translation>nicht genug Speicher, um das Bild zu schreiben</translation>
    </message>
    <message>
        <source>not writing through dangling symbolic link</source>
        <translation>kein Schreiben durch einen verwaisten symbolischen Link</translation>
    </message>
    <message>
        <source>the file changed while it was opened</source>
        <translation>die Datei hat sich beim Öffnen geändert</translation>
    </message>
    <message>
        <source>the picture file is already written</source>
        <translation>die Bilddatei ist schon geschrieben</translation>
    </message>
    <message>
        <source>the picture file is not written yet</source>
        <translation>die Bilddatei ist noch nicht geschrieben</translation>
    </message>
    <message>
        <source>the save was cancelled</source>
        <translation>das Speichern wurde abgebrochen</translation>
    </message>
    <message>
        <source>the recipe in the PNG is longer than %1 bytes</source>
        <translation>das Rezept im PNG ist länger als %1 Bytes</translation>
    </message>
    <message>
        <source>the recipe chunk of the PNG is damaged</source>
        <translation>der Rezept-Chunk des PNG ist beschädigt</translation>
    </message>
    <message>
        <source>the PNG is truncated</source>
        <translation>das PNG ist abgeschnitten</translation>
    </message>
    <message>
        <source>the PNG is damaged: a chunk&apos;s length is out of range</source>
        <translation>das PNG ist beschädigt: die Länge eines Chunks liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>the PNG is truncated in its %1 chunk</source>
        <translation>das PNG ist in seinem %1-Chunk abgeschnitten</translation>
    </message>
    <message>
        <source>the PNG is truncated in a text chunk</source>
        <translation>das PNG ist in einem Text-Chunk abgeschnitten</translation>
    </message>
    <message>
        <source>the recipe chunk of the PNG is larger than %1 bytes</source>
        <translation>der Rezept-Chunk des PNG ist größer als %1 Bytes</translation>
    </message>
    <message>
        <source>the PNG is truncated in its recipe chunk</source>
        <translation>das PNG ist in seinem Rezept-Chunk abgeschnitten</translation>
    </message>
    <message>
        <source>the recipe chunk of the PNG is damaged (its CRC differs)</source>
        <translation>der Rezept-Chunk des PNG ist beschädigt (seine CRC weicht ab)</translation>
    </message>
    <message>
        <source>the recipe chunk of the PNG is compressed by an unknown method</source>
        <translation>der Rezept-Chunk des PNG ist mit einem unbekannten Verfahren komprimiert</translation>
    </message>
    <message>
        <source>the picture is too large for a BMP file</source>
        <translation>das Bild ist zu groß für eine BMP-Datei</translation>
    </message>
    <message>
        <source>the picture is %1x%2 pixels, more than the %3 Figures can hold</source>
        <translation>das Bild hat %1x%2 Pixel, mehr als die %3, die Figures fassen kann</translation>
    </message>
    <message>
        <source>no program is reading %1</source>
        <translation>kein Programm liest %1</translation>
    </message>
</context>
<context>
    <name>PictureOpen</name>
    <message>
        <source>not enough memory to open the picture</source>
        <translation>nicht genug Speicher, um das Bild zu öffnen</translation>
    </message>
    <message>
        <source>not a picture file</source>
        <translation>keine Bilddatei</translation>
    </message>
    <message>
        <source>the file is larger than a picture of Figures can be</source>
        <translation>die Datei ist größer, als ein Bild von Figures sein kann</translation>
    </message>
</context>
<context>
    <name>PictureSaves</name>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>%1 kann nicht gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Speichern…</translation>
    </message>
    <message>
        <source>The picture is being saved; Esc stops the save</source>
        <translation>Das Bild wird gespeichert; Esc bricht das Speichern ab</translation>
    </message>
    <message>
        <source>it is still being saved to</source>
        <translation>es wird noch darin gespeichert</translation>
    </message>
    <message>
        <source>a picture&apos;s name ends in .png, .ppm or .bmp</source>
        <translation>der Name eines Bildes endet auf .png, .ppm oder .bmp</translation>
    </message>
    <message>
        <source>Save cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Esc stopped the save; a file it would have replaced is as it was</source>
        <translation>Esc hat das Speichern abgebrochen; eine Datei, die es ersetzt hätte, ist unverändert</translation>
    </message>
    <message>
        <source>Saving… %1%</source>
        <translation>Speichern… %1%</translation>
    </message>
</context>
<context>
    <name>SaveDialog</name>
    <message>
        <source>PNG pictures (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message>
        <source>PPM pictures (*.ppm)</source>
        <translation>PPM-Bilder (*.ppm)</translation>
    </message>
    <message>
        <source>BMP pictures (*.bmp)</source>
        <translation>BMP-Bilder (*.bmp)</translation>
    </message>
    <message>
        <source>Save the picture</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation>%1 existiert bereits. Soll die Datei ersetzt werden?</translation>
    </message>
    <message>
        <source>Open a picture</source>
        <translation>Bild öffnen</translation>
    </message>
    <message>
        <source>Pictures (*.png *.ppm *.bmp);;All files (*)</source>
        <translation>Bilder (*.png *.ppm *.bmp);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>GIF films (*.gif)</source>
        <translation>GIF-Filme (*.gif)</translation>
    </message>
    <message>
        <source>APNG films (*.apng)</source>
        <translation>APNG-Filme (*.apng)</translation>
    </message>
    <message>
        <source>WebP films (*.webp)</source>
        <translation>WebP-Filme (*.webp)</translation>
    </message>
    <message>
        <source>Save the film</source>
        <translation>Film speichern</translation>
    </message>
</context>
<context>
    <name>SlicedDrawing</name>
    <message>
        <source>Drawing progress</source>
        <translation>Fortschritt der Zeichnung</translation>
    </message>
    <message>
        <source>Click to stop the drawing (Esc)</source>
        <translation>Klicken hält die Zeichnung an (Esc)</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Radius</source>
        <translation>Radius</translation>
    </message>
    <message>
        <source>Angle Phase (X)</source>
        <translation>Winkelphase (X)</translation>
    </message>
    <message>
        <source>Phase 1</source>
        <translation>Phase 1</translation>
    </message>
    <message>
        <source>Angle Phase (Y)</source>
        <translation>Winkelphase (Y)</translation>
    </message>
    <message>
        <source>Phase 2</source>
        <translation>Phase 2</translation>
    </message>
    <message>
        <source>Degree</source>
        <translation>Grad</translation>
    </message>
    <message>
        <source>Density,Resolution</source>
        <translation>Dichte, Auflösung</translation>
    </message>
    <message>
        <source>Density</source>
        <translation>Dichte</translation>
    </message>
    <message>
        <source>Gravity</source>
        <translation>Schwerkraft</translation>
    </message>
    <message>
        <source>&amp;View Normal</source>
        <translation>&amp;Normalansicht</translation>
    </message>
    <message>
        <source>&amp;View Reflection</source>
        <translation>&amp;Spiegelung</translation>
    </message>
    <message>
        <source>View 3</source>
        <translation>Ansicht 3</translation>
    </message>
    <message>
        <source>&amp;View 4</source>
        <translation>&amp;Ansicht 4</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>it is damaged</source>
        <translation>es ist beschädigt</translation>
    </message>
    <message>
        <source>it is cut short</source>
        <translation>es ist unvollständig</translation>
    </message>
    <message>
        <source>another version of Figures wrote it</source>
        <translation>eine andere Version von Figures hat es geschrieben</translation>
    </message>
    <message>
        <source>it is too large</source>
        <translation>es ist zu groß</translation>
    </message>
    <message>
        <source>Restored the drawing of the last session</source>
        <translation>Die Zeichnung der letzten Sitzung wurde wiederhergestellt</translation>
    </message>
    <message>
        <source>The last session could not be restored: %1.</source>
        <translation>Die letzte Sitzung konnte nicht wiederhergestellt werden: %1.</translation>
    </message>
    <message>
        <source>The last session could not be restored: %1. Its journal is kept as %2.</source>
        <translation>Die letzte Sitzung konnte nicht wiederhergestellt werden: %1. Ihr Protokoll bleibt als %2 erhalten.</translation>
    </message>
    <message>
        <source>Counts as 0: not a whole number from -2147483648 to 2147483647</source>
        <translation>Zählt als 0: keine ganze Zahl von -2147483648 bis 2147483647</translation>
    </message>
    <message>
        <source>The session&apos;s journal cannot be written: %1. A crash would lose the drawing; save it with Ctrl+S.</source>
        <translation>Das Protokoll der Sitzung kann nicht geschrieben werden: %1. Ein Absturz würde die Zeichnung verlieren; speichern Sie sie mit Strg+S.</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>ClipExport</name>
    <message>
        <source>動画を書き出す…</source>
        <translation>Export cut…</translation>
    </message>
    <message>
        <source>書き出す動画がありません</source>
        <translation>There is no clip to export</translation>
    </message>
    <message>
        <source>動画を書き出す</source>
        <translation>Export cut</translation>
    </message>
    <message>
        <source>「%1」には書き出せません: 動画は .mp4, .mkv, .mov, .webm のファイルに書き出します</source>
        <translation>Cannot export to “%1”: a cut is written to an .mp4, .mkv, .mov or .webm file</translation>
    </message>
    <message>
        <source>開いている動画そのものには書き出せません</source>
        <translation>Cannot export over the clip that is open</translation>
    </message>
    <message>
        <source>「%1」を書き出しています…</source>
        <translation>Exporting “%1”…</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>中止しています…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>「%1」を書き出しています… %2 / %3 フレーム</source>
        <translation>Exporting “%1”… frame %2 of %3</translation>
    </message>
    <message>
        <source>「%1」に %2 フレームを書き出しました</source>
        <translation>Exported %2 frames to “%1”</translation>
    </message>
</context>
<context>
    <name>ClipView</name>
    <message>
        <source>フレーム</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>表示する動画のフレームを選びます</source>
        <translation>Chooses the frame of the clip to show</translation>
    </message>
    <message>
        <source>表示するフレームの番号 (0 から)</source>
        <translation>The number of the frame shown (from 0)</translation>
    </message>
    <message>
        <source>「%1」を開いています…</source>
        <translation>Opening “%1”…</translation>
    </message>
    <message>
        <source>/ %1</source>
        <translation>/ %1</translation>
    </message>
    <message>
        <source>「%1」には画像がありません</source>
        <translation>“%1” holds no pictures</translation>
    </message>
</context>
<context>
    <name>CompareView</name>
    <message>
        <source>元画像</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>分割表示</source>
        <translation>Split View</translation>
    </message>
    <message>
        <source>左右に並べて表示</source>
        <translation>Side by Side</translation>
    </message>
</context>
<context>
    <name>DesignReset</name>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>初期値に戻す</source>
        <translation>Reset to Defaults</translation>
    </message>
</context>
<context>
    <name>FileActions</name>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開く…</source>
        <translation>Open...</translation>
    </message>
    <message>
        <source>名前を付けて保存…</source>
        <translation>Save As...</translation>
    </message>
    <message>
        <source>%1 フレームのうち最初のフレームだけを使っています</source>
        <translation>Only the first of %1 frames is used</translation>
    </message>
    <message>
        <source>メタデータを読めないため、保存する画像には含まれません</source>
        <translation>The metadata cannot be read and will not be saved</translation>
    </message>
    <message>
        <source>メタデータを書き込めなかったため、メタデータなしで保存しました</source>
        <translation>The metadata could not be written; saved without it</translation>
    </message>
    <message>
        <source>上書き保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>画像ファイル (%1)</source>
        <translation>Picture files (%1)</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存する画像がありません</source>
        <translation>There is no picture to save</translation>
    </message>
    <message>
        <source>無題.png</source>
        <translation>untitled.png</translation>
    </message>
    <message>
        <source>名前を付けて保存</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>「%1」は開いた元の画像です。結果で上書きしますか？</source>
        <translation>“%1” is the original picture that was opened. Replace it with the result?</translation>
    </message>
    <message>
        <source>「%1」を開いています…</source>
        <translation>Opening “%1”…</translation>
    </message>
    <message>
        <source>「%1」に保存しています…</source>
        <translation>Saving “%1”…</translation>
    </message>
    <message>
        <source>動画ファイル (%1)</source>
        <translation>Video files (%1)</translation>
    </message>
    <message>
        <source>連番画像を開く…</source>
        <translation>Open frame sequence…</translation>
    </message>
    <message>
        <source>連番画像を開く</source>
        <translation>Open frame sequence</translation>
    </message>
</context>
<context>
    <name>FileWork</name>
    <message>
        <source>中止</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>画像ファイルの読み込みまたは保存を中止します (Esc)</source>
        <translation>Stops reading or saving the picture file (Esc)</translation>
    </message>
</context>
<context>
    <name>HelpMenu</name>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>キーボード ショートカット…</source>
        <translation>Keyboard Shortcuts...</translation>
    </message>
    <message>
        <source>animefx について…</source>
        <translation>About animefx...</translation>
    </message>
    <message>
        <source>Qt について…</source>
        <translation>About Qt...</translation>
    </message>
    <message>
        <source>Qt について</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>次のタブ</source>
        <translation>Next Tab</translation>
    </message>
    <message>
        <source>前のタブ</source>
        <translation>Previous Tab</translation>
    </message>
    <message>
        <source>色をわずかににじませて、映像の圧縮で劣化したような画質にします。</source>
        <translation>Smears the colours a little, as the compression of video degrades a picture.</translation>
    </message>
    <message>
        <source>明るい部分の光を周りにぼんやりと広げます。</source>
        <translation>Spreads the light of the bright parts softly into their surroundings.</translation>
    </message>
    <message>
        <source>ぼかした画像を重ねて、ソフトフォーカスのレンズのようなやわらかさを加えます。</source>
        <translation>Lays a blurred copy over the picture for the softness of a soft-focus lens.</translation>
    </message>
    <message>
        <source>二つの色の線形グラデーションを光として画像に重ねます。</source>
        <translation>Lays a linear gradient between two colours over the picture as light.</translation>
    </message>
    <message>
        <source>二つの色の線形グラデーションを重ねて、画面の端を暗く色付けします。</source>
        <translation>Lays a linear gradient between two colours over the picture to darken and tint its edges.</translation>
    </message>
    <message>
        <source>明るい部分を光らせて、周りをその色で照らします。</source>
        <translation>Makes the bright parts glow, lighting their surroundings in their colour.</translation>
    </message>
    <message>
        <source>これより暗い部分の光は拡散しません。</source>
        <translation>Parts darker than this do not spread their light.</translation>
    </message>
    <message>
        <source>この明るさ以上の部分が最も強く拡散するので、下げるほど拡散光が強くなります。</source>
        <translation>Parts at least this bright spread their light the most, so a lower value makes the diffused light stronger.</translation>
    </message>
    <message>
        <source>ぼかした画像を重ねる濃さです。</source>
        <translation>How strongly the blurred copy shows over the picture.</translation>
    </message>
    <message>
        <source>光のグラデーションを重ねる濃さです。</source>
        <translation>How strongly the gradient of light shows over the picture.</translation>
    </message>
    <message>
        <source>端を暗くするグラデーションを重ねる濃さです。</source>
        <translation>How strongly the darkening gradient shows over the picture.</translation>
    </message>
    <message>
        <source>これより暗い部分は光りません。</source>
        <translation>Parts darker than this do not glow.</translation>
    </message>
    <message>
        <source>この明るさ以上の部分が最も強く光るので、下げるほどグローの色味が強くなります。</source>
        <translation>Parts at least this bright glow the most, so a lower value makes the colour of the glow stronger.</translation>
    </message>
    <message>
        <source>グローを重ねる濃さです。</source>
        <translation>How strongly the glow shows over the picture.</translation>
    </message>
    <message>
        <source>タブ</source>
        <translation>Tabs</translation>
    </message>
    <message>
        <source>画像の上で</source>
        <translation>On the picture</translation>
    </message>
    <message>
        <source>元画像を表示 (押している間)</source>
        <translation>Show the original (while held)</translation>
    </message>
    <message>
        <source>ポインターの位置を中心に拡大・縮小</source>
        <translation>Zoom in or out about the pointer</translation>
    </message>
    <message>
        <source>Ctrl+ホイール</source>
        <translation>Ctrl+Wheel</translation>
    </message>
    <message>
        <source>ライトと色パラのグラデーションの始点と終点を指定</source>
        <translation>Set the start and end of the light and colour para gradients</translation>
    </message>
    <message>
        <source>ドラッグ</source>
        <translation>Drag</translation>
    </message>
    <message>
        <source>キーボード ショートカット</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>キー</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>写真などの静止画に、アニメの完成画面のような見た目を与えます。</source>
        <translation>Gives a still picture, such as a photograph, the look of a finished anime frame.</translation>
    </message>
    <message>
        <source>Qt %1 (動作中は %2) を GNU LGPL バージョン 3 の下で使っています。</source>
        <translation>Uses Qt %1 (running %2) under the GNU LGPL version 3.</translation>
    </message>
    <message>
        <source>画像の読み書きには、Qt のプラグインを通じて次のライブラリを使っています:</source>
        <translation>Pictures are read and written through the plugins of Qt with these libraries:</translation>
    </message>
    <message>
        <source>それぞれのライセンスの全文は、/usr/share/doc/ にあるパッケージごとの copyright ファイルにあります。</source>
        <translation>The full text of each licence is in the copyright file of its package under /usr/share/doc/.</translation>
    </message>
    <message>
        <source>animefx について</source>
        <translation>About animefx</translation>
    </message>
    <message>
        <source>分割表示の境目を動かす</source>
        <translation>Move the divider of the split view</translation>
    </message>
    <message>
        <source>境目をドラッグ</source>
        <translation>Drag the divider</translation>
    </message>
</context>
<context>
    <name>LookHistory</name>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>やり直し</source>
        <translation>Redo</translation>
    </message>
</context>
<context>
    <name>PictureList</name>
    <message>
        <source>最近使ったファイル</source>
        <translation>Recent Files</translation>
    </message>
    <message>
        <source>次の画像</source>
        <translation>Next Picture</translation>
    </message>
    <message>
        <source>前の画像</source>
        <translation>Previous Picture</translation>
    </message>
    <message>
        <source>（なし）</source>
        <translation>(None)</translation>
    </message>
</context>
<context>
    <name>PictureView</name>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>全体表示</source>
        <translation>Fit in Window</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>元画像を表示</source>
        <translation>Show Original</translation>
    </message>
</context>
<context>
    <name>Platform</name>
    <message>
        <source>メモリが不足しています</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>クリップボードを開くことができません</source>
        <translation>Cannot open the clipboard</translation>
    </message>
    <message>
        <source>%1 を %2 に代入することはできません</source>
        <translation>Cannot assign %1 to %2</translation>
    </message>
</context>
<context>
    <name>PresetActions</name>
    <message>
        <source>設定ファイル (*.json)</source>
        <translation>Look presets (*.json)</translation>
    </message>
    <message>
        <source>夕暮れの輝き</source>
        <translation>Evening Glow</translation>
    </message>
    <message>
        <source>真昼の光</source>
        <translation>Midday Light</translation>
    </message>
    <message>
        <source>回想シーン</source>
        <translation>Flashback Haze</translation>
    </message>
    <message>
        <source>設定を開く…</source>
        <translation>Open Look...</translation>
    </message>
    <message>
        <source>設定を保存…</source>
        <translation>Save Look...</translation>
    </message>
    <message>
        <source>前回の設定を開く</source>
        <translation>Open Last Look</translation>
    </message>
    <message>
        <source>作例</source>
        <translation>Example Looks</translation>
    </message>
    <message>
        <source>コマンドラインとしてコピー</source>
        <translation>Copy as Command Line</translation>
    </message>
    <message>
        <source>設定を開く</source>
        <translation>Open Look</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>設定を保存</source>
        <translation>Save Look</translation>
    </message>
    <message>
        <source>設定.json</source>
        <translation>look.json</translation>
    </message>
    <message>
        <source>前回の設定はまだありません</source>
        <translation>There is no last look yet</translation>
    </message>
</context>
<context>
    <name>SaveQuality</name>
    <message>
        <source>保存の画質</source>
        <translation>Save Quality</translation>
    </message>
    <message>
        <source>JPEG・WebP の画質:</source>
        <translation>JPEG and WebP quality:</translation>
    </message>
    <message>
        <source>WebP は可逆圧縮</source>
        <translation>Lossless WebP</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>画像なし</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>貼り付けた画像</source>
        <translation>Pasted picture</translation>
    </message>
    <message>
        <source>%1 × %2 ピクセル</source>
        <translation>%1 × %2 pixels</translation>
    </message>
    <message>
        <source>画像の大きさ (幅 × 高さ)</source>
        <translation>The size of the picture (width × height)</translation>
    </message>
    <message>
        <source>表示倍率</source>
        <translation>Zoom</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>アニメっぽくする試験的なプログラム</source>
        <translation>An experimental program to make pictures look like anime</translation>
    </message>
    <message>
        <source>有効にする</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>画像(&amp;G)</source>
        <translation>&amp;Image</translation>
    </message>
    <message>
        <source>クリップボードから貼り付け(&amp;P)</source>
        <translation>&amp;Paste from Clipboard</translation>
    </message>
    <message>
        <source>クリップボードへコピー</source>
        <translation>Copy to Clipboard</translation>
    </message>
    <message>
        <source>画像をにじませて劣化させます</source>
        <translation>Smears the picture to degrade it</translation>
    </message>
    <message>
        <source>にじみの強さ</source>
        <translation>Bleed strength</translation>
    </message>
    <message>
        <source>弱く</source>
        <translation>Weak</translation>
    </message>
    <message>
        <source>普通</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>強く</source>
        <translation>Strong</translation>
    </message>
    <message>
        <source>エンコード時に画質が劣化するのをエミュレートします。ジャギーで鮮明な画質ほど強くを推奨。</source>
        <translation>Emulates the loss of picture quality in encoding. The more jagged and crisp the picture, the more Strong is advised.</translation>
    </message>
    <message>
        <source>光の拡散を表現します</source>
        <translation>Renders the diffusion of light</translation>
    </message>
    <message>
        <source>輝度の調整</source>
        <translation>Luminance adjustment</translation>
    </message>
    <message>
        <source>拡散の影響を受ける輝度</source>
        <translation>Luminance that the diffusion affects</translation>
    </message>
    <message>
        <source>最低輝度</source>
        <translation>Lowest</translation>
    </message>
    <message>
        <source>拡散光の強さ</source>
        <translation>Strength of the diffused light</translation>
    </message>
    <message>
        <source>最高輝度</source>
        <translation>Highest</translation>
    </message>
    <message>
        <source>拡散距離</source>
        <translation>Diffusion distance</translation>
    </message>
    <message>
        <source>半径</source>
        <translation>Radius</translation>
    </message>
    <message>
        <source>やわらかなレンズ効果</source>
        <translation>A soft lens effect</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>ぼかし半径</source>
        <translation>Blur radius</translation>
    </message>
    <message>
        <source>不透明度</source>
        <translation>Opacity</translation>
    </message>
    <message>
        <source>線形グラデーションによるライト</source>
        <translation>Light made by a linear gradient</translation>
    </message>
    <message>
        <source>グラデーション設定</source>
        <translation>Gradient settings</translation>
    </message>
    <message>
        <source>開始X座標</source>
        <translation>Start X</translation>
    </message>
    <message>
        <source>開始Y座標</source>
        <translation>Start Y</translation>
    </message>
    <message>
        <source>終了X座標</source>
        <translation>End X</translation>
    </message>
    <message>
        <source>終了Y座標</source>
        <translation>End Y</translation>
    </message>
    <message>
        <source>開始カラー</source>
        <translation>Start colour</translation>
    </message>
    <message>
        <source>終了カラー</source>
        <translation>End colour</translation>
    </message>
    <message>
        <source>イメージ上をドラッグ＆ドロップで座標指定</source>
        <translation>Drag on the picture to set the points</translation>
    </message>
    <message>
        <source>画面端を暗くする</source>
        <translation>Darkens the edges of the frame</translation>
    </message>
    <message>
        <source>上イメージをドラッグ＆ドロップで座標指定</source>
        <translation>Drag on the picture to set the points</translation>
    </message>
    <message>
        <source>発光をシミュレートします</source>
        <translation>Simulates glowing light</translation>
    </message>
    <message>
        <source>グローの影響を受ける輝度</source>
        <translation>Luminance that the glow affects</translation>
    </message>
    <message>
        <source>グロー色味の強さ</source>
        <translation>Strength of the glow&apos;s tint</translation>
    </message>
    <message>
        <source>にじみ</source>
        <translation>Bleed</translation>
    </message>
    <message>
        <source>ディフューズ</source>
        <translation>Diffuse</translation>
    </message>
    <message>
        <source>ソフトフォーカス</source>
        <translation>Soft Focus</translation>
    </message>
    <message>
        <source>ライト</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>色パラ</source>
        <translation>Colour Para</translation>
    </message>
    <message>
        <source>グロー</source>
        <translation>Glow</translation>
    </message>
    <message>
        <source>画像が大きすぎます (%1 x %2)</source>
        <translation>The picture is too large (%1 x %2)</translation>
    </message>
    <message>
        <source>未対応のクリップボード データです</source>
        <translation>Unsupported clipboard data</translation>
    </message>
</context>
<context>
    <name>UnsavedGuard</name>
    <message>
        <source>結果はまだ保存されていません。保存しますか？</source>
        <translation>The result has not been saved yet. Save it?</translation>
    </message>
</context>
</TS>

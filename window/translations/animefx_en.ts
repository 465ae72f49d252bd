<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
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
</TS>

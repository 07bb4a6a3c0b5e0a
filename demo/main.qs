# The QALMIR demo: a hillside, a character who fades in while walking to the middle, and a
# message typed into a window, a page at a time (click for the next page), over a music-box tune
# that fades in. It runs until Escape is pressed; the music then fades out.
str player = "traveller"

*SYSTEM_START
SoundPlay path="bgm" file="sounds/theme" play fade=1500 volume=220
LayerSet path="bg" image="images/bg" priority=1
LayerSet path="chara" image="images/chara" priority=2 x=112 y=230 opacity=0
# A plain layer needs a picture; a missing image gives an empty one that the size then fills:
# a dark, half-transparent message window, and the layer the text is typed into above it.
LayerSet path="window" image="none" width=600 height=100 priority=3 x=20 y=360 opacity=160
LayerSet path="message" image="none" width=580 height=90 priority=4 x=30 y=366
TextStyle size=22 height=22 blend=1
# A new page first clears the text layer; every page after a click starts on a clear one too.
TextTarget layer="message" charDelay=40 newPage=1
thread start "enter" at enter(2)

> Welcome, {player}.
> This game was compiled by qalmir-compile.

> ようこそ、旅の人。
> 文字はひとつずつ現れます。クリックで次のページへ。

> Press Escape to leave.

while @key_escape <= 0
  Wait frames=1
end
SoundPlay path="bgm" play=0 fade=600
Wait frames=40
Quit

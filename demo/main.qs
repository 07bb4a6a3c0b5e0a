# The QALMIR demo: a coloured background, a message and a thread that makes the background
# pulse. It runs until Escape is pressed.
str player = "traveller"

*SYSTEM_START
# A plain layer needs a picture; a missing image gives an empty one that the size then fills.
LayerSet path="bg" image="none" width=640 height=480 priority=1
LayerDraw source="bg" fill param=0x203050
LayerSet path="message" image="none" width=600 height=100 priority=2 x=20 y=360
TextTarget layer="message" charDelay=20
thread start "pulse" at pulse(4)

> Welcome, {player}.
> This game was compiled by qalmir-compile.

> Press Escape to leave.

while @key_escape <= 0
  Wait frames=1
end
Quit

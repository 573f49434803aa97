<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ApplicationError</name>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>ReasonText</name>
    <message>
        <source>%1 (%2)</source>
        <comment>the reason&apos;s words, then the system&apos;s own words about it</comment>
        <translation>%1(%2)</translation>
    </message>
    <message>
        <source>status %1</source>
        <comment>the response&apos;s status code</comment>
        <translation>状态码%1</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>https needs the modern mode: the exact mode has no secure transport</source>
        <translation>https需要现代模式:精确模式不支持安全连接</translation>
    </message>
    <message>
        <source>cannot connect to %1</source>
        <comment>host:port</comment>
        <translation>无法连接到%1</translation>
    </message>
</context>
<context>
    <name>RunSettingsStore</name>
    <message>
        <source>Could not save the settings to &apos;%1&apos;</source>
        <translation>无法把设置保存到&apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::LightBrowser</name>
    <message>
        <source>This page cannot be shown.</source>
        <translation>无法显示此网页。</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::RunSettingsDialog</name>
    <message>
        <source>Modern mode</source>
        <translation>现代模式</translation>
    </message>
    <message>
        <source>Exact mode</source>
        <translation>精确模式</translation>
    </message>
    <message>
        <source>Supports https and redirects, and sends many requests at once.</source>
        <translation>支持https和跳转,同时发出多个请求.</translation>
    </message>
    <message>
        <source>Run settings</source>
        <translation>运行设置</translation>
    </message>
    <message>
        <source>Requests the modern mode sends at once, %1 to %2.</source>
        <translation>现代模式同时发出的请求数,%1到%2.</translation>
    </message>
    <message>
        <source>Redirects the modern mode follows at most, 0 to %1.</source>
        <translation>现代模式最多跟随的跳转次数,0到%1.</translation>
    </message>
    <message>
        <source>Exact mode: the read time-out. Modern mode: the connect time-out and the time-out of the whole request.</source>
        <translation>精确模式:读取超时.现代模式:连接超时和整个请求的超时.</translation>
    </message>
    <message>
        <source>The User-Agent the modern mode sends.</source>
        <translation>现代模式发送的User-Agent.</translation>
    </message>
    <message>
        <source>&amp;Mode:</source>
        <translation>运行方式(&amp;M):</translation>
    </message>
    <message>
        <source>Requests at &amp;once:</source>
        <translation>同时请求数(&amp;P):</translation>
    </message>
    <message>
        <source>Most &amp;redirects:</source>
        <translation>最多跳转次数(&amp;R):</translation>
    </message>
    <message>
        <source>&amp;Time-out (ms):</source>
        <translation>超时(毫秒)(&amp;T):</translation>
    </message>
    <message>
        <source>&amp;User-Agent:</source>
        <translation>User-Agent(&amp;U):</translation>
    </message>
    <message>
        <source>Requests at once must be a whole number from %1 to %2.</source>
        <translation>同时请求数必须是%1到%2之间的整数.</translation>
    </message>
    <message>
        <source>Most redirects must be a whole number from 0 to %1.</source>
        <translation>最多跳转次数必须是0到%1之间的整数.</translation>
    </message>
    <message>
        <source>The time-out must be a whole number of milliseconds above 0.</source>
        <translation>超时必须是大于0的整数(毫秒).</translation>
    </message>
    <message>
        <source>The User-Agent must be one line.</source>
        <translation>User-Agent只能有一行.</translation>
    </message>
    <message>
        <source>One request at a time, always sent in the same fixed form; no https and no redirects.</source>
        <translation>逐个发出请求,请求的格式固定不变;不支持https,也不跟随跳转.</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::TFrm_Main</name>
    <message>
        <source>&amp;Copy address</source>
        <translation>复制网址(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Open address</source>
        <translation>打开网址(&amp;O)</translation>
    </message>
    <message>
        <source>Run se&amp;ttings...</source>
        <translation>运行设置(&amp;T)...</translation>
    </message>
    <message>
        <source>Mode: %1</source>
        <translation>运行方式:%1</translation>
    </message>
</context>
</TS>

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
    <name>ExportFormat</name>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>JSON lines</source>
        <translation>JSON行</translation>
    </message>
    <message>
        <source>Markdown</source>
        <translation>Markdown</translation>
    </message>
    <message>
        <source>HTML report</source>
        <translation>HTML报告</translation>
    </message>
</context>
<context>
    <name>FileTypeNames</name>
    <message>
        <source>Drive</source>
        <translation>驱动器</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>%1 file</source>
        <comment>a file&apos;s extension</comment>
        <translation>%1文件</translation>
    </message>
</context>
<context>
    <name>LinkStateText</name>
    <message>
        <source>[link, followed]</source>
        <translation>[有外链·可跟踪]</translation>
    </message>
    <message>
        <source>[link, not followed: %1]</source>
        <translation>[有外链·不可跟踪:%1]</translation>
    </message>
    <message>
        <source>[mentioned, no link]</source>
        <translation>[仅提及,无链接]</translation>
    </message>
    <message>
        <source>[drawn by scripts, no link in its HTML]</source>
        <translation>[页面由脚本生成,源码中无链接]</translation>
    </message>
    <message>
        <source>[no link]</source>
        <translation>[无外链]</translation>
    </message>
    <message>
        <source>[not checked]</source>
        <translation>[未验证]</translation>
    </message>
    <message>
        <source>[page kept out of search: %1]</source>
        <translation>[页面禁止收录:%1]</translation>
    </message>
    <message>
        <source>[page not indexed: its canonical address is %1]</source>
        <translation>[页面不被收录:规范网址为%1]</translation>
    </message>
    <message>
        <source>[page not indexed: it no longer answers]</source>
        <translation>[页面不被收录:已不再正常应答]</translation>
    </message>
    <message>
        <source>anchor text: %1</source>
        <translation>锚文本:%1</translation>
    </message>
    <message>
        <source>(%1 links to the domain)</source>
        <translation>(共%1个链接指向该域名)</translation>
    </message>
    <message>
        <source>followed</source>
        <translation>可跟踪</translation>
    </message>
    <message>
        <source>mention</source>
        <translation>仅提及</translation>
    </message>
    <message>
        <source>scripts</source>
        <translation>脚本生成</translation>
    </message>
    <message>
        <source>no link</source>
        <translation>无外链</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>未验证</translation>
    </message>
</context>
<context>
    <name>OutcomeText</name>
    <message>
        <source>ok</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>pending</source>
        <translation>待处理</translation>
    </message>
    <message>
        <source>rejected</source>
        <translation>被拒绝</translation>
    </message>
    <message>
        <source>throttled</source>
        <translation>被限流</translation>
    </message>
    <message>
        <source>dead</source>
        <translation>已失效</translation>
    </message>
    <message>
        <source>timeout</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>error</source>
        <translation>出错</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>已跳过</translation>
    </message>
    <message>
        <source>[%1] %2</source>
        <comment>a row&apos;s class, then its reason</comment>
        <translation>[%1] %2</translation>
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
        <source>, </source>
        <comment>between a reason and its notes</comment>
        <translation>,</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>status %1</source>
        <translation>状态码%1</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>https needs the modern run: this client has no secure transport</source>
        <translation>https需要现代模式:精确模式不支持安全连接</translation>
    </message>
    <message>
        <source>cannot connect to %1</source>
        <translation>无法连接到%1</translation>
    </message>
    <message>
        <source>status %1 with a Location header</source>
        <translation>状态码%1,为跳转,精确模式不跟随跳转</translation>
    </message>
    <message>
        <source>response without a valid status code</source>
        <translation>响应没有有效的状态码</translation>
    </message>
    <message>
        <source>kept connection reset by peer</source>
        <translation>保持的连接被服务器重置</translation>
    </message>
    <message>
        <source>connection reset by peer</source>
        <translation>连接被服务器重置</translation>
    </message>
    <message>
        <source>connection closed by peer</source>
        <translation>连接被服务器关闭</translation>
    </message>
    <message>
        <source>connection closed before a status line</source>
        <translation>收到状态行之前连接已关闭</translation>
    </message>
    <message>
        <source>connection closed inside the header block</source>
        <translation>接收响应头时连接已关闭</translation>
    </message>
    <message>
        <source>the connection closed inside a chunked body</source>
        <translation>接收分块正文时连接已关闭</translation>
    </message>
    <message>
        <source>body cut off by the peer</source>
        <translation>响应正文被服务器截断</translation>
    </message>
    <message>
        <source>a response line is longer than %1 bytes</source>
        <translation>响应行超过%1字节</translation>
    </message>
    <message>
        <source>a response header value is too long</source>
        <translation>响应头的值过长</translation>
    </message>
    <message>
        <source>response data do not fit the input buffer</source>
        <translation>响应超出输入缓冲区</translation>
    </message>
    <message>
        <source>no data for %1 ms</source>
        <translation>%1毫秒内没有数据</translation>
    </message>
    <message>
        <source>no data for %1 ms while waiting for the response</source>
        <translation>等待响应时%1毫秒内没有数据</translation>
    </message>
    <message>
        <source>no data for %1 ms while reading the response</source>
        <translation>读取响应时%1毫秒内没有数据</translation>
    </message>
    <message>
        <source>no connection to %1 after %2 ms</source>
        <translation>%2毫秒后仍未连接到%1</translation>
    </message>
    <message>
        <source>cannot start the host look-up</source>
        <translation>无法开始解析主机名</translation>
    </message>
    <message>
        <source>cannot look up host &quot;%1&quot;</source>
        <translation>无法解析主机名“%1”</translation>
    </message>
    <message>
        <source>host &quot;%1&quot; has no IPv4 address</source>
        <translation>主机“%1”没有IPv4地址</translation>
    </message>
    <message>
        <source>host name holds a NUL byte</source>
        <translation>主机名含有NUL字节</translation>
    </message>
    <message>
        <source>cannot start Windows Sockets</source>
        <translation>无法启动Windows套接字</translation>
    </message>
    <message>
        <source>opening a socket failed</source>
        <translation>无法打开套接字</translation>
    </message>
    <message>
        <source>setting up the socket failed</source>
        <translation>无法设置套接字</translation>
    </message>
    <message>
        <source>waiting on the connection failed</source>
        <translation>等待连接数据失败</translation>
    </message>
    <message>
        <source>waiting for the connection failed</source>
        <translation>等待建立连接失败</translation>
    </message>
    <message>
        <source>reading failed</source>
        <translation>读取失败</translation>
    </message>
    <message>
        <source>writing failed</source>
        <translation>写入失败</translation>
    </message>
    <message>
        <source>the address holds a line break or NUL character</source>
        <translation>网址含有换行符或NUL字符</translation>
    </message>
    <message>
        <source>a relative address needs an earlier absolute one</source>
        <translation>相对网址之前需要一个绝对网址</translation>
    </message>
    <message>
        <source>the address names no host</source>
        <translation>网址中没有主机名</translation>
    </message>
    <message>
        <source>the port is not a number from 1 to 65535: %1</source>
        <translation>端口不是数字:%1</translation>
    </message>
    <message>
        <source>an address of another scheme needs a port</source>
        <translation>其他协议的网址需要端口</translation>
    </message>
    <message>
        <source>this system cannot convert text to code page 936</source>
        <translation>本系统无法将文字转换为代码页936</translation>
    </message>
    <message>
        <source>text too long for code page 936</source>
        <translation>网址过长,无法转换为代码页936</translation>
    </message>
    <message>
        <source>the IPv6 address %1 is not one</source>
        <translation>IPv6地址%1无效</translation>
    </message>
    <message>
        <source>the host name holds &apos;%1&apos;, which no host name has</source>
        <translation>主机名含有“%1”,主机名不能含有该字符</translation>
    </message>
    <message>
        <source>the IPv6 address has no closing bracket</source>
        <translation>IPv6地址缺少右方括号</translation>
    </message>
    <message>
        <source>the IPv6 address is followed by something other than a port</source>
        <translation>IPv6地址后面不是端口</translation>
    </message>
    <message>
        <source>the address holds the control character 0x%1</source>
        <translation>网址含有控制字符0x%1</translation>
    </message>
    <message>
        <source>the host name is not valid UTF-8</source>
        <translation>主机名不是有效的UTF-8</translation>
    </message>
    <message>
        <source>the host name holds a character code page 936 cannot hold</source>
        <translation>主机名含有代码页936无法表示的字符</translation>
    </message>
    <message>
        <source>an IPv6 address needs the modern run: this client speaks IPv4 only</source>
        <translation>IPv6地址需要现代模式:精确模式只支持IPv4</translation>
    </message>
    <message>
        <source>The template is NULL.</source>
        <translation>链接数据库中的模板为空(NULL)</translation>
    </message>
    <message>
        <source>unknown failure</source>
        <translation>未知失败</translation>
    </message>
    <message>
        <source>the address is %1 bytes long, more than the %2 an address may have</source>
        <translation>网址长%1字节,超过了网址最多允许的%2字节</translation>
    </message>
    <message>
        <source>the domain begins with the scheme &apos;%1:&apos;; give the host name alone</source>
        <translation>域名以协议“%1:”开头,请只填写主机名</translation>
    </message>
    <message>
        <source>the domain holds %1, which no host name has</source>
        <translation>域名含有%1,主机名中不能有此字符</translation>
    </message>
    <message>
        <source>the domain would make the template a &apos;%1&apos; one, which its own text is not</source>
        <translation>填入域名会使模板变成“%1”类型,而模板本身不是</translation>
    </message>
    <message>
        <source>bad address: %1</source>
        <translation>网址无效:%1</translation>
    </message>
    <message>
        <source>bad address: %1 is neither http nor https</source>
        <translation>网址无效:%1既不是http也不是https</translation>
    </message>
    <message>
        <source>bad address: libcurl would read its host or port otherwise: %1</source>
        <translation>网址无效:其主机或端口有两种读法:%1</translation>
    </message>
    <message>
        <source>cannot look up the host %1</source>
        <translation>无法解析主机名%1</translation>
    </message>
    <message>
        <source>cannot look up the proxy</source>
        <translation>无法解析代理服务器</translation>
    </message>
    <message>
        <source>cannot connect (refused or unreachable)</source>
        <translation>无法连接(被拒绝或无法到达)</translation>
    </message>
    <message>
        <source>timed out after %1 ms while connecting</source>
        <translation>连接时超时(%1毫秒)</translation>
    </message>
    <message>
        <source>timed out after %1 ms during the TLS handshake</source>
        <translation>TLS握手时超时(%1毫秒)</translation>
    </message>
    <message>
        <source>timed out after %1 ms while waiting for the response</source>
        <translation>等待响应时超时(%1毫秒)</translation>
    </message>
    <message>
        <source>timed out after %1 ms while reading the response</source>
        <translation>读取响应时超时(%1毫秒)</translation>
    </message>
    <message>
        <source>timed out after %1 ms before its next request could start</source>
        <translation>下一个请求开始前超时(%1毫秒)</translation>
    </message>
    <message>
        <source>certificate not trusted</source>
        <translation>证书不受信任</translation>
    </message>
    <message>
        <source>TLS handshake failed</source>
        <translation>TLS握手失败</translation>
    </message>
    <message>
        <source>cannot use the CA bundle</source>
        <translation>无法使用CA证书文件</translation>
    </message>
    <message>
        <source>the server closed the connection without answering</source>
        <translation>服务器未作应答就关闭了连接</translation>
    </message>
    <message>
        <source>connection broken</source>
        <translation>连接中断</translation>
    </message>
    <message>
        <source>not an HTTP answer</source>
        <translation>不是HTTP应答</translation>
    </message>
    <message>
        <source>the response&apos;s header is larger than allowed</source>
        <translation>响应头超过允许的大小</translation>
    </message>
    <message>
        <source>too many redirects (more than %1): the last to %2</source>
        <translation>跳转次数过多(超过%1次):最后跳转到%2</translation>
    </message>
    <message>
        <source>status %1 redirects to an address not requested</source>
        <translation>状态码%1跳转到一个不会请求的网址</translation>
    </message>
    <message>
        <source>status %1 redirects from https to http, refused: %2</source>
        <translation>状态码%1从https跳转到http,已拒绝:%2</translation>
    </message>
    <message>
        <source>status %1 redirects the POST, not sent again: %2</source>
        <translation>状态码%1将POST跳转,未再次发送:%2</translation>
    </message>
    <message>
        <source>status %1, not retried: Retry-After &apos;%2&apos; is neither seconds nor an HTTP date</source>
        <translation>状态码%1,未重试:Retry-After“%2”既不是秒数也不是HTTP日期</translation>
    </message>
    <message>
        <source>status %1, not retried: Retry-After &apos;%2&apos; is more than the %4 s a run waits</source>
        <translation>状态码%1,未重试:Retry-After“%2”超过了最长等待时间%4秒</translation>
    </message>
    <message>
        <source>status %1, not retried: Retry-After &apos;%2&apos; ends after the row&apos;s time-out</source>
        <translation>状态码%1,未重试:Retry-After“%2”超出了本行的超时时间</translation>
    </message>
    <message>
        <source>after %1 redirects</source>
        <translation>经过%1次跳转</translation>
    </message>
    <message>
        <source>after %1 redirect</source>
        <translation>经过%1次跳转</translation>
    </message>
    <message>
        <source>retried once after %1 s (status %2)</source>
        <translation>%1秒后重试了一次(状态码%2)</translation>
    </message>
    <message>
        <source>dead in each of the last %1 runs since %2</source>
        <translation>未发送:自%2起最近%1次运行均已失效</translation>
    </message>
    <message>
        <source>sent less than %1 minutes ago: succeeded at %2</source>
        <translation>未发送:已于%2成功发送,不到%1分钟</translation>
    </message>
    <message>
        <source>%1 templates need the modern run</source>
        <translation>%1模板需要现代模式</translation>
    </message>
    <message>
        <source>retired by its operator in %M2 %3</source>
        <translation>已由运营方(%1)于%3年%2月停用</translation>
    </message>
    <message>
        <source>the ping service refused: %1</source>
        <translation>Ping服务拒绝:%1</translation>
    </message>
    <message>
        <source>XML-RPC fault %1: %2</source>
        <translation>XML-RPC故障%1:%2</translation>
    </message>
    <message>
        <source>not an XML-RPC response: %1</source>
        <translation>回复不是XML-RPC响应:%1</translation>
    </message>
    <message>
        <source>weblogUpdates.ping after extendedPing failed (%1)</source>
        <translation>extendedPing失败后改用weblogUpdates.ping(%1)</translation>
    </message>
    <message>
        <source>weblogUpdates.ping after extendedPing failed</source>
        <translation>extendedPing失败后改用weblogUpdates.ping</translation>
    </message>
    <message>
        <source>weblogUpdates.ping, as no feed URL is set for extendedPing</source>
        <translation>未设置Feed网址,改用weblogUpdates.ping而非extendedPing</translation>
    </message>
    <message>
        <source>websub: needs the site&apos;s feed URL (--feed)</source>
        <translation>websub: 需要站点的Feed网址</translation>
    </message>
    <message>
        <source>indexnow: needs an IndexNow key (--indexnow-key)</source>
        <translation>indexnow: 需要IndexNow密钥</translation>
    </message>
    <message>
        <source>nothing posted: the key file %1 does not hold the key: it cannot be fetched: %3</source>
        <translation>未提交:无法获取密钥文件%1:%3</translation>
    </message>
    <message>
        <source>nothing posted: the key file %1 does not hold the key: it answered status %3</source>
        <translation>未提交:密钥文件%1返回状态码%3</translation>
    </message>
    <message>
        <source>nothing posted: the key file %1 does not hold the key: it holds &apos;%3&apos;</source>
        <translation>未提交:密钥文件%1的内容是“%3”,不是密钥</translation>
    </message>
    <message>
        <source>status %1: refused</source>
        <translation>状态码%1:被拒绝</translation>
    </message>
    <message>
        <source>status %1: bad request</source>
        <translation>状态码%1:请求无效</translation>
    </message>
    <message>
        <source>status %1: key not valid</source>
        <translation>状态码%1:密钥无效</translation>
    </message>
    <message>
        <source>status %1: URLs not on the host, or the key not matching</source>
        <translation>状态码%1:网址不属于该主机,或密钥不匹配</translation>
    </message>
    <message>
        <source>status %1: too many requests</source>
        <translation>状态码%1:请求过多</translation>
    </message>
    <message>
        <source>not sent: each of the %1 URLs was submitted to IndexNow less than %2 minutes ago</source>
        <translation>未发送:%1个网址均在%2分钟内已提交给IndexNow</translation>
    </message>
    <message>
        <source>%1 URLs left out, submitted to IndexNow less than %2 minutes ago</source>
        <translation>略过%1个网址:%2分钟内已提交给IndexNow</translation>
    </message>
    <message>
        <source>in %1 requests</source>
        <translation>分%1次请求</translation>
    </message>
    <message>
        <source>pages: %5 sent; %1 new, %2 changed, %3 unchanged, %4 left out</source>
        <translation>网页:提交%5个;新%1个,有变化%2个,无变化%3个,略过%4个</translation>
    </message>
    <message>
        <source>not sent: none of the %1 pages is new or changed since the endpoint took it</source>
        <translation>未发送:%1个网页自该服务接收后均无新增或变化</translation>
    </message>
    <message>
        <source>%1 pages refused before (status 400, 403 or 422) are not sent until they change</source>
        <translation>%1个网页此前被拒(状态码400、403或422),有变化前不再提交</translation>
    </message>
    <message>
        <source>%1 pages still pending (202) after a day are sent again</source>
        <translation>%1个网页一天后仍待处理(202),再次提交</translation>
    </message>
    <message>
        <source>%2 pages left out (such as %3)</source>
        <translation>略过%2个网页(如%3)</translation>
    </message>
    <message>
        <source>%2 entries left out, not http or https addresses (such as %3)</source>
        <translation>略过%2项:不是http或https网址(如%3)</translation>
    </message>
    <message>
        <source>%2 pages left out, not on the site&apos;s host (such as %3)</source>
        <translation>略过%2个网页:不在站点的主机上(如%3)</translation>
    </message>
    <message>
        <source>%2 pages left out, outside the key file&apos;s directory (such as %3)</source>
        <translation>略过%2个网页:不在密钥文件所在目录下(如%3)</translation>
    </message>
    <message>
        <source>%2 pages named more than once, sent once (such as %3)</source>
        <translation>%2个网页重复列出,只提交一次(如%3)</translation>
    </message>
    <message>
        <source>sitemap %2: %3</source>
        <translation>站点地图%2:%3</translation>
    </message>
    <message>
        <source>sitemap %2: stopped at %3 URLs, the most a file may hold</source>
        <translation>站点地图%2:读到%3个网址为止,这是一个文件的上限</translation>
    </message>
    <message>
        <source>sitemap %2: stopped at %3 MiB, the most a file may hold</source>
        <translation>站点地图%2:读到%3 MiB为止,这是一个文件的上限</translation>
    </message>
    <message>
        <source>sitemap %2: not a sitemap (%3)</source>
        <translation>站点地图%2:不是站点地图(%3)</translation>
    </message>
    <message>
        <source>sitemap %2: not well-formed XML (%3); what came before is read</source>
        <translation>站点地图%2:XML格式有误(%3);已读取出错之前的部分</translation>
    </message>
    <message>
        <source>sitemap %2: damaged gzip</source>
        <translation>站点地图%2:gzip已损坏</translation>
    </message>
    <message>
        <source>sitemap %2 could not be read: %3</source>
        <translation>无法读取站点地图%2:%3</translation>
    </message>
    <message>
        <source>sitemap %2 answered status %3</source>
        <translation>站点地图%2返回状态码%3</translation>
    </message>
    <message>
        <source>sitemap %2: an index named by an index, not read</source>
        <translation>站点地图%2:索引中列出的索引,不读取</translation>
    </message>
    <message>
        <source>sitemap %2: named again, read once</source>
        <translation>站点地图%2:重复列出,只读取一次</translation>
    </message>
    <message>
        <source>sitemap %2: stopped at %3 sitemap files, the most a run reads</source>
        <translation>站点地图%2:读到%3个站点地图文件为止,这是一次运行的上限</translation>
    </message>
    <message>
        <source>sitemap %2: stopped at %3 pages, the most a run reads</source>
        <translation>站点地图%2:读到%3个网页为止,这是一次运行的上限</translation>
    </message>
    <message>
        <source>and %3 more notes on the sitemaps</source>
        <translation>关于站点地图另有%3条说明</translation>
    </message>
    <message>
        <source>no sitemap could be read: the site URL %2 is announced</source>
        <translation>无法读取任何站点地图:提交站点网址%2</translation>
    </message>
    <message>
        <source>not sent: the feed %1 has not changed since this service took a ping</source>
        <translation>未发送:自该服务上次接收通知以来,订阅源%1没有变化</translation>
    </message>
    <message>
        <source>the host asked to wait until %1 (status %2)</source>
        <translation>未发送:该主机要求等待至%1(状态码%2)</translation>
    </message>
    <message>
        <source>status %1 redirects to %2, which the exact run does not follow; the modern run does</source>
        <translation>网址跳转到%2(状态码%1),精确模式不跟随跳转,可改用现代模式</translation>
    </message>
    <message>
        <source>dead in its last run, which started at %2</source>
        <translation>未发送:上一次运行(开始于%2)中已失效</translation>
    </message>
    <message>
        <source>not sent: its URL was submitted to IndexNow less than %2 minutes ago</source>
        <translation>未发送:该网址在%2分钟内已提交给IndexNow</translation>
    </message>
    <message>
        <source>cut at %1 MiB</source>
        <translation>读到%1 MiB处截断</translation>
    </message>
    <message>
        <source>the page %1 is not an http or https address</source>
        <translation>页面%1不是http或https网址</translation>
    </message>
    <message>
        <source>not checked: this build has no HTML parser</source>
        <translation>未验证:此版本没有HTML解析器</translation>
    </message>
    <message>
        <source>not checked: no memory was left to read the page</source>
        <translation>未验证:内存不足,无法读取页面</translation>
    </message>
    <message>
        <source>not checked: a %1 row has no page of its own</source>
        <translation>未验证:%1行没有自己的页面</translation>
    </message>
    <message>
        <source>not sent: the page is not new or changed since the endpoint took it</source>
        <translation>未发送:该网页自该服务接收后没有新增或变化</translation>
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
    <name>linkcaster::ui::FunnelChart</name>
    <message>
        <source>Funnel</source>
        <translation>外链漏斗</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>Page with a link</source>
        <translation>有外链的页面</translation>
    </message>
    <message>
        <source>Followed</source>
        <translation>可跟踪</translation>
    </message>
    <message>
        <source>Indexable</source>
        <translation>可收录</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1:%2</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::JournalStateLabel</name>
    <message>
        <source>Reading the journal...</source>
        <translation>正在读取运行记录...</translation>
    </message>
    <message>
        <source>The run history is being upgraded by another run; the list is read once it is done.</source>
        <translation>另一个运行正在升级运行记录;等它完成后再读取.</translation>
    </message>
    <message>
        <source>The journal cannot be read: %1</source>
        <translation>无法读取运行记录:%1</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::KeyFileButtons</name>
    <message>
        <source>Save key file</source>
        <translation>保存密钥文件</translation>
    </message>
    <message>
        <source>Key file (*.txt)</source>
        <translation>密钥文件(*.txt)</translation>
    </message>
    <message>
        <source>&amp;Generate key</source>
        <translation>生成密钥(&amp;G)</translation>
    </message>
    <message>
        <source>Save key &amp;file...</source>
        <translation>保存密钥文件(&amp;F)…</translation>
    </message>
    <message>
        <source>Type or generate an IndexNow key first: 8 to 128 of a-z, A-Z, 0-9 and -.</source>
        <translation>请先输入或生成IndexNow密钥:8到128个a-z、A-Z、0-9和 - 字符.</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::LedgerDialog</name>
    <message>
        <source>Submission record</source>
        <translation>提交记录</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>网页</translation>
    </message>
    <message>
        <source>First submitted</source>
        <translation>首次提交</translation>
    </message>
    <message>
        <source>Last submitted</source>
        <translation>最近提交</translation>
    </message>
    <message>
        <source>Last status</source>
        <translation>最近状态</translation>
    </message>
    <message>
        <source>Attempts</source>
        <translation>提交次数</translation>
    </message>
    <message>
        <source>Lastmod or hash sent</source>
        <translation>提交的修改时间或散列</translation>
    </message>
    <message>
        <source>Last accepted</source>
        <translation>最近接受</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>导出(&amp;E)...</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::LightBrowser</name>
    <message>
        <source>This page cannot be shown.</source>
        <translation>无法显示此网页.</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::ResultListMenu</name>
    <message>
        <source>&amp;Copy address</source>
        <translation>复制网址(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Open address</source>
        <translation>打开网址(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Export results...</source>
        <translation>导出结果(&amp;E)...</translation>
    </message>
    <message>
        <source>C&amp;lear list</source>
        <translation>清除列表(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Retry failed rows</source>
        <translation>重试失败项(&amp;R)</translation>
    </message>
    <message>
        <source>Run &amp;history...</source>
        <translation>运行记录(&amp;H)...</translation>
    </message>
    <message>
        <source>Ser&amp;vice status...</source>
        <translation>服务状态(&amp;V)...</translation>
    </message>
    <message>
        <source>Run se&amp;ttings...</source>
        <translation>运行设置(&amp;T)...</translation>
    </message>
    <message>
        <source>Site chec&amp;k...</source>
        <translation>站点检查(&amp;K)...</translation>
    </message>
    <message>
        <source>Su&amp;bmission record...</source>
        <translation>提交记录(&amp;B)...</translation>
    </message>
    <message>
        <source>Verif&amp;y links</source>
        <translation>验证外链(&amp;Y)</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::RunHistoryDialog</name>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>Run history</source>
        <translation>运行记录</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>开始时间</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>域名</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>运行方式</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>网址数</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>&amp;Show rows</source>
        <translation>显示结果(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>导出(&amp;E)...</translation>
    </message>
    <message>
        <source>Res&amp;ume</source>
        <translation>继续运行(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Retry failed rows</source>
        <translation>重试失败项(&amp;R)</translation>
    </message>
    <message>
        <source>Run %1</source>
        <translation>第%1次运行</translation>
    </message>
    <message>
        <source>there is no journal: the environment names no home for it</source>
        <translation>没有运行记录:环境中没有可以存放它的主目录</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>已跳过</translation>
    </message>
    <message>
        <source>Retry of</source>
        <translation>重试自</translation>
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
        <source>One request at a time, always sent in the same fixed form; no https and no redirects.</source>
        <translation>逐个发出请求,请求的格式固定不变;不支持https,也不跟随跳转.</translation>
    </message>
    <message>
        <source>From the environment</source>
        <translation>环境变量</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>Only the modern mode uses a proxy; the exact mode never does.
Environment: http_proxy, https_proxy and no_proxy.
Or type http://host:port or socks5://host:port.</source>
        <translation>只有现代模式使用代理,精确模式从不使用.
按环境变量:http_proxy、https_proxy和no_proxy.
也可输入http://主机:端口或socks5://主机:端口.</translation>
    </message>
    <message>
        <source>Pro&amp;xy:</source>
        <translation>代理(&amp;X):</translation>
    </message>
    <message>
        <source>The User-Agent must be one line without control characters.</source>
        <translation>User-Agent只能有一行,且不能含控制字符.</translation>
    </message>
    <message>
        <source>Exact mode: the read time-out. Modern mode: one budget for the whole row, redirects and a Retry-After wait included.</source>
        <translation>精确模式:读取超时.现代模式:每行一个总的超时,包括跳转和Retry-After的等待.</translation>
    </message>
    <message>
        <source>Requests the modern mode sends to one host at once, 1 to requests at once; empty for the default.</source>
        <translation>现代模式对同一主机同时发送的请求数,1到同时请求数;留空为默认值.</translation>
    </message>
    <message>
        <source>A service dead in each of its last N runs is not sent (1 to %1); empty: every service is sent.</source>
        <translation>在最近N次运行中均已失效的服务不再发送(1到%1);留空:发送全部服务.</translation>
    </message>
    <message>
        <source>A service that succeeded for the domain less than this many minutes ago is not sent (1 to %1); empty: no cooldown.</source>
        <translation>对该域名成功提交不足这么多分钟的服务不再发送(1到%1);留空:不冷却.</translation>
    </message>
    <message>
        <source>Requests to one &amp;host:</source>
        <translation>每主机请求数(&amp;H):</translation>
    </message>
    <message>
        <source>&amp;Quarantine after (runs):</source>
        <translation>隔离失效服务(次)(&amp;Q):</translation>
    </message>
    <message>
        <source>&amp;Cooldown (minutes):</source>
        <translation>冷却时间(分钟)(&amp;C):</translation>
    </message>
    <message>
        <source>Requests to one host must be empty or a whole number from 1 to requests at once.</source>
        <translation>每主机请求数必须留空,或是1到同时请求数之间的整数.</translation>
    </message>
    <message>
        <source>Quarantine after must be empty or a whole number of runs from 1 to %1.</source>
        <translation>隔离失效服务的次数必须留空,或是1到%1之间的整数.</translation>
    </message>
    <message>
        <source>The cooldown must be empty or a whole number of minutes from 1 to %1.</source>
        <translation>冷却时间必须留空,或是1到%1之间的整数分钟.</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>站点</translation>
    </message>
    <message>
        <source>Modern mode (many at once, https and redirects)</source>
        <translation>现代模式(同时发送多个,支持https和跳转)</translation>
    </message>
    <message>
        <source>Exact mode (one at a time, fixed form, no redirects)</source>
        <translation>精确模式(逐个发送,格式固定,不跟随跳转)</translation>
    </message>
    <message>
        <source>&amp;Verify the pages after submitting</source>
        <translation>提交后自动验证(&amp;V)</translation>
    </message>
    <message>
        <source>Check pages drawn by scripts in a &amp;browser</source>
        <translation>用浏览器核验脚本生成的页面(&amp;B)</translation>
    </message>
    <message>
        <source>Each page a service answered with success is fetched right after, with the modern mode&apos;s client, to see whether it links to the domain and may be indexed.</source>
        <translation>每个返回成功的服务,提交后立即用现代模式的客户端取回它的网页,看其中是否有指向该域名的链接,以及网页能否被收录.</translation>
    </message>
    <message>
        <source>A page whose content its scripts draw is loaded in the background in a browser that shows nothing, and its links are looked for in what the scripts drew.</source>
        <translation>由脚本生成内容的网页,在后台用不显示的浏览器打开,再从脚本生成的内容中查找链接.</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::ServicesDialog</name>
    <message>
        <source>New</source>
        <translation>新服务</translation>
    </message>
    <message>
        <source>Healthy</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>Failing</source>
        <translation>近期失败</translation>
    </message>
    <message>
        <source>Dead</source>
        <translation>已失效</translation>
    </message>
    <message>
        <source>Service status</source>
        <translation>服务状态</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Runs</source>
        <translation>运行次数</translation>
    </message>
    <message>
        <source>Last class</source>
        <translation>上次结果</translation>
    </message>
    <message>
        <source>Last success</source>
        <translation>上次成功</translation>
    </message>
    <message>
        <source>Dead runs in a row</source>
        <translation>连续失效次数</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>导出(&amp;E)...</translation>
    </message>
    <message>
        <source>%1%(%2/%3)</source>
        <translation>%1%(%2/%3)</translation>
    </message>
    <message>
        <source>Useless</source>
        <translation>无用</translation>
    </message>
    <message>
        <source>Runs verified</source>
        <translation>验证次数</translation>
    </message>
    <message>
        <source>Last link</source>
        <translation>最新外链状态</translation>
    </message>
    <message>
        <source>Followed rate</source>
        <translation>可跟踪率</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::SiteCheckDialog</name>
    <message>
        <source>Site %1 did not answer: %2</source>
        <translation>站点%1没有应答:%2</translation>
    </message>
    <message>
        <source>Site %1 answered status %2 at %3 (%4, host %5)</source>
        <translation>站点%1返回状态码%2,最终网址%3(%4,主机%5)</translation>
    </message>
    <message>
        <source>https</source>
        <translation>https</translation>
    </message>
    <message>
        <source>not https</source>
        <translation>非https</translation>
    </message>
    <message>
        <source>robots.txt did not answer: %1</source>
        <translation>robots.txt没有应答:%1</translation>
    </message>
    <message>
        <source>robots.txt: none (status %1)</source>
        <translation>robots.txt:无(状态码%1)</translation>
    </message>
    <message>
        <source>robots.txt disallows everything for all agents</source>
        <translation>robots.txt禁止所有爬虫抓取全站</translation>
    </message>
    <message>
        <source>robots.txt does not disallow everything</source>
        <translation>robots.txt没有禁止抓取全站</translation>
    </message>
    <message>
        <source>noindex: unknown, the page did not answer</source>
        <translation>noindex:未知,页面没有应答</translation>
    </message>
    <message>
        <source>The page says noindex (meta robots and X-Robots-Tag)</source>
        <translation>页面要求不编入索引(meta robots和X-Robots-Tag)</translation>
    </message>
    <message>
        <source>The page says noindex (meta robots)</source>
        <translation>页面要求不编入索引(meta robots)</translation>
    </message>
    <message>
        <source>The page says noindex (X-Robots-Tag)</source>
        <translation>页面要求不编入索引(X-Robots-Tag)</translation>
    </message>
    <message>
        <source>The page does not say noindex in its first %1 MiB, all that is read</source>
        <translation>页面的前%1 MiB中没有要求不编入索引(只读取这么多)</translation>
    </message>
    <message>
        <source>X-Robots-Tag says noindex to %1 only</source>
        <translation>X-Robots-Tag只要求%1不编入索引</translation>
    </message>
    <message>
        <source>The page does not say noindex</source>
        <translation>页面没有要求不编入索引</translation>
    </message>
    <message>
        <source>Key file %1 did not answer: %2</source>
        <translation>密钥文件%1没有应答:%2</translation>
    </message>
    <message>
        <source>Key file %1 answered status %2: it does not hold the key</source>
        <translation>密钥文件%1返回状态码%2:不含密钥</translation>
    </message>
    <message>
        <source>Key file %1 holds the key</source>
        <translation>密钥文件%1含有密钥</translation>
    </message>
    <message>
        <source>Key file %1 holds &apos;%2&apos;, not the key</source>
        <translation>密钥文件%1的内容是“%2”,不是密钥</translation>
    </message>
    <message>
        <source>Site check</source>
        <translation>站点检查</translation>
    </message>
    <message>
        <source>Checking %1 ...</source>
        <translation>正在检查%1 ...</translation>
    </message>
    <message>
        <source>The site forbids indexing: %1.</source>
        <translation>站点禁止编入索引:%1.</translation>
    </message>
    <message>
        <source>the page says noindex</source>
        <translation>页面要求不编入索引</translation>
    </message>
    <message>
        <source>the key file does not hold the IndexNow key</source>
        <translation>密钥文件不含IndexNow密钥</translation>
    </message>
    <message>
        <source>Announce it all the same?</source>
        <translation>仍要通告吗?</translation>
    </message>
    <message>
        <source>&amp;Submit anyway</source>
        <translation>仍要提交(&amp;S)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::SitePage</name>
    <message>
        <source>the domain</source>
        <translation>域名</translation>
    </message>
    <message>
        <source>http://domain/</source>
        <translation>http://域名/</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>site URL/key.txt</source>
        <translation>站点网址/密钥.txt</translation>
    </message>
    <message>
        <source>the site URL</source>
        <translation>站点网址</translation>
    </message>
    <message>
        <source>&amp;Skip the key file check before posting</source>
        <translation>提交前不检查密钥文件(&amp;S)</translation>
    </message>
    <message>
        <source>websub: templates need it; XML-RPC pings name it.</source>
        <translation>websub: 模板需要它;XML-RPC Ping会提到它.</translation>
    </message>
    <message>
        <source>8 to 128 of a-z, A-Z, 0-9 and -; indexnow: templates need it.</source>
        <translation>8到128个a-z、A-Z、0-9和 - 字符;indexnow: 模板需要它.</translation>
    </message>
    <message>
        <source>The pages announced through IndexNow, one a line.</source>
        <translation>通过IndexNow通告的网页,每行一个.</translation>
    </message>
    <message>
        <source>Site &amp;name:</source>
        <translation>站点名称(&amp;N):</translation>
    </message>
    <message>
        <source>Site &amp;URL:</source>
        <translation>站点网址(&amp;U):</translation>
    </message>
    <message>
        <source>&amp;Feed URL:</source>
        <translation>Feed网址(&amp;F):</translation>
    </message>
    <message>
        <source>IndexNow &amp;key:</source>
        <translation>IndexNow密钥(&amp;K):</translation>
    </message>
    <message>
        <source>Key &amp;location:</source>
        <translation>密钥位置(&amp;L):</translation>
    </message>
    <message>
        <source>&amp;Pages:</source>
        <translation>网页(&amp;P):</translation>
    </message>
    <message>
        <source>those robots.txt names, else site URL/sitemap.xml</source>
        <translation>robots.txt所列的,否则为 站点网址/sitemap.xml</translation>
    </message>
    <message>
        <source>Submit only &amp;changed pages</source>
        <translation>只提交有变化的网页(&amp;C)</translation>
    </message>
    <message>
        <source>Site&amp;maps:</source>
        <translation>站点地图(&amp;M):</translation>
    </message>
    <message>
        <source>The site name must be one line without control characters.</source>
        <translation>站点名称只能有一行,且不能含控制字符.</translation>
    </message>
    <message>
        <source>The site URL must be an http:// or https:// address.</source>
        <translation>站点网址必须是http://或https://网址.</translation>
    </message>
    <message>
        <source>The feed URL must be an http:// or https:// address.</source>
        <translation>Feed网址必须是http://或https://网址.</translation>
    </message>
    <message>
        <source>The IndexNow key must be %1 to %2 characters of a-z, A-Z, 0-9 and -.</source>
        <translation>IndexNow密钥必须是%1到%2个a-z、A-Z、0-9或-字符.</translation>
    </message>
    <message>
        <source>The key location must be an http:// or https:// address.</source>
        <translation>密钥位置必须是http://或https://网址.</translation>
    </message>
    <message>
        <source>A key location needs an IndexNow key.</source>
        <translation>填写密钥位置时需要IndexNow密钥.</translation>
    </message>
    <message>
        <source>The page %1 is not an http:// or https:// address.</source>
        <translation>网页%1不是http://或https://网址.</translation>
    </message>
    <message>
        <source>The sitemap %1 is not an http:// or https:// address.</source>
        <translation>站点地图%1不是http://或https://网址.</translation>
    </message>
</context>
<context>
    <name>linkcaster::ui::TFrm_Main</name>
    <message>
        <source>Mode: %1</source>
        <translation>运行方式:%1</translation>
    </message>
    <message>
        <source>Export results</source>
        <translation>导出结果</translation>
    </message>
    <message>
        <source>No run has been recorded yet.</source>
        <translation>还没有运行记录.</translation>
    </message>
    <message>
        <source>There is no journal: the environment names no home for it.</source>
        <translation>没有运行记录:环境中没有可以存放它的主目录.</translation>
    </message>
    <message>
        <source>Run %1 has no failed rows.</source>
        <translation>第%1次运行没有失败项.</translation>
    </message>
    <message>
        <source>The run history cannot be saved, so runs go on without being recorded.</source>
        <translation>运行记录无法保存,运行照常进行,但不会被记录.</translation>
    </message>
    <message>
        <source>The run history is being upgraded by another run; this run waits for it.</source>
        <translation>另一个运行正在升级运行记录;这次运行等它完成.</translation>
    </message>
    <message>
        <source>This run was not fully recorded: only the addresses it recorded are sent.</source>
        <translation>这次运行没有记录完整:只发送已记录的网址.</translation>
    </message>
    <message>
        <source>This row announces the site to a service (%1); it is no page a browser can open.</source>
        <translation>这一行是向服务通告站点(%1),不是可以在浏览器中打开的网页.</translation>
    </message>
    <message>
        <source>The run history cannot be opened, so the run cannot be resumed.</source>
        <translation>无法打开运行记录,因此无法继续运行.</translation>
    </message>
    <message>
        <source>The run history cannot be opened, so there are no failed rows to retry.</source>
        <translation>无法打开运行记录,因此无法重试失败项.</translation>
    </message>
    <message>
        <source>Run completed: %1 succeeded, %2 failed, %3 skipped.</source>
        <translation>运行完成:成功%1个,失败%2个,已跳过%3个.</translation>
    </message>
</context>
</TS>
